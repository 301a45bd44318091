// The test sshd as a program of its own, for the end-to-end tests in Node.
// It prints one JSON line describing the server, then obeys one command per
// line on standard input ("rotate": a new host key), answering each with a
// JSON line; at end of input the server stops.
#include <iostream>
#include <string>

#include "json/write.hpp"
#include "support/sshd.hpp"

namespace {
std::string describe(const ulvaro::test::Sshd& s) {
    ulvaro::json::Writer w;
    w.begin_object()
        .key("port")
        .i64(s.port())
        .key("user")
        .str(s.user())
        .key("dir")
        .str(s.dir().string())
        .key("binDir")
        .str(s.bin_dir().string())
        .key("clientKey")
        .str(s.client_key().string())
        .key("hostKeyPub")
        .str(s.host_key_pub().string())
        .end_object();
    return w.take();
}
}  // namespace

int main() {
    try {
        ulvaro::test::Sshd server;
        std::cout << describe(server) << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "rotate") server.rotate_host_key();
            std::cout << describe(server) << std::endl;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
