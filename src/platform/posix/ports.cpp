/*
 * Lists the TCP sockets in the listening state from the kernel's /proc/net/tcp and tcp6 tables
 * and, where it can, names the process that holds each one. read_table collects address, port and
 * socket inode per line, and socket_owners maps inodes to pids by reading every process's
 * descriptor links. listening_tcp_sockets joins the two, and process_name reads the name from
 * /proc/<pid>/comm. Sockets held by processes whose descriptors cannot be read get no pid.
 */
#include "platform/ports.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "core/os_error.hpp"
#include "ports/netstat_parse.hpp"

namespace ulvaro::platform {
namespace {

// The table gives the state in hex; 0A is the kernel's listening state, and lines in any other
// state are skipped.
constexpr const char* kListenState = "0A";

std::optional<std::string> read_small_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Names in a directory that ports::parse_u32 accepts as numbers, skipping any that start with '+';
// in /proc these are the process ids. A directory that cannot be opened gives an empty list.
std::vector<std::uint32_t> numeric_entries(const char* dir) {
    std::vector<std::uint32_t> out;
    DIR* d = opendir(dir);
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (auto n = ports::parse_u32(e->d_name); n && e->d_name[0] != '+') out.push_back(*n);
    }
    closedir(d);
    return out;
}

std::optional<std::string> process_name(std::uint32_t pid) {
    // comm ends with a newline, stripped below; a process that has gone or cannot be read gives no
    // name.
    auto comm = read_small_file("/proc/" + std::to_string(pid) + "/comm");
    if (!comm) return std::nullopt;
    while (!comm->empty() && comm->back() == '\n') comm->pop_back();
    return comm;
}

// The kernel prints each 32-bit word of the address in host byte order.
std::optional<std::string> decode_address(const std::string& hex) {
    // 8 hex digits are an IPv4 address and 32 an IPv6 one; anything else is refused. On a
    // little-endian host, 0100007F is read as the word 0x0100007F, whose bytes in memory are 7F 00
    // 00 01, giving 127.0.0.1. stoul may throw on bad digits, and the caller catches that.
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    unsigned char bytes[16];
    for (std::size_t w = 0; w < hex.size() / 8; ++w) {
        std::uint32_t word =
            static_cast<std::uint32_t>(std::stoul(hex.substr(w * 8, 8), nullptr, 16));
        std::memcpy(bytes + w * 4, &word, 4);
    }
    char buf[INET6_ADDRSTRLEN];
    int family = hex.size() == 8 ? AF_INET : AF_INET6;
    if (!inet_ntop(family, bytes, buf, sizeof buf)) return std::nullopt;
    return std::string(buf);
}

struct RawSocket {
    std::string address;
    std::uint16_t port;
    std::uint64_t inode;
};

// Appends the listening sockets of one table to out. When the file is missing, `required` decides
// between an error and adding nothing.
Status read_table(const char* path, std::vector<RawSocket>& out, bool required) {
    std::ifstream in(path);
    if (!in) {
        if (!required) return {};
        return fail(last_os_error());
    }
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        // Lines with fewer than ten fields are skipped; only the local address, state and inode
        // are used.
        if (!(ls >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
              inode))
            continue;
        if (state != kListenState) continue;
        std::size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        try {
            auto addr = decode_address(local.substr(0, colon));
            if (!addr) continue;
            // The port is printed as plain hex, so 1F90 gives 8080.
            auto port =
                static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
            out.push_back({*addr, port, std::stoull(inode)});
        } catch (const std::exception&) {
            continue;
        }
    }
    return {};
}

// Socket inode -> owning pid, from every process's descriptors we can read.
std::unordered_map<std::uint64_t, std::uint32_t> socket_owners() {
    std::unordered_map<std::uint64_t, std::uint32_t> owners;
    for (std::uint32_t pid : numeric_entries("/proc")) {
        std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* d = opendir(fd_dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[128];
            std::string link = fd_dir + "/" + e->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            std::string_view t(target, static_cast<std::size_t>(n));
            constexpr std::string_view prefix = "socket:[";
            if (!t.starts_with(prefix) || t.back() != ']') continue;
            // Keeps the digits between the brackets, so socket:[4711] gives inode 4711.
            t = t.substr(prefix.size(), t.size() - prefix.size() - 1);
            std::uint64_t inode = 0;
            for (char c : t) inode = inode * 10 + static_cast<std::uint64_t>(c - '0');
            owners.emplace(inode, pid);  // the first (lowest) pid holding it
        }
        closedir(d);
    }
    return owners;
}

}  // namespace

Result<std::vector<ListeningSocket>> listening_tcp_sockets() {
    std::vector<RawSocket> raw;
    if (auto s = read_table("/proc/net/tcp", raw, true); !s) return fail(s.error());
    // A kernel without IPv6 has no second table.
    if (auto s = read_table("/proc/net/tcp6", raw, false); !s) return fail(s.error());
    auto owners = socket_owners();
    std::vector<ListeningSocket> out;
    out.reserve(raw.size());
    for (const auto& r : raw) {
        ListeningSocket s;
        s.address = r.address;
        s.port = r.port;
        // Inode 0 is never looked up. Such sockets, and ones no readable process holds, keep
        // ListeningSocket's defaults for pid and process.
        if (auto it = owners.find(r.inode); r.inode != 0 && it != owners.end()) {
            s.pid = it->second;
            s.process = process_name(it->second);
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Every process whose comm file can be read, with its name; ones that exit during the scan are
// left out.
std::vector<ProcessName> running_processes() {
    std::vector<ProcessName> out;
    for (std::uint32_t pid : numeric_entries("/proc"))
        if (auto name = process_name(pid)) out.push_back({pid, std::move(*name)});
    return out;
}

}  // namespace ulvaro::platform
