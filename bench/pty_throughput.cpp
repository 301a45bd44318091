// Output throughput of a terminal session: `cat` of a large file through
// pty_create, the reader, the batcher and the message encoding into a channel
// that drops the messages, against a bare read loop on a pty running the same
// command in the same terminal mode. Prints MB/s of each and their ratio.
//
//   bench_pty_throughput [MiB=256] [rounds=3]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/pty.hpp"
#include "pty/pty.hpp"

using namespace ulvaro;
using Clock = std::chrono::steady_clock;

namespace {

// Counts what it is given; the batcher's release of it marks the end of the stream.
class NullChannel : public cmd::Channel {
public:
    // Counts the size of each encoded message, not the bytes of terminal output. There is no lock:
    // through_session reads these fields only after the batcher has released the channel.
    Status send(std::string message) override {
        bytes_ += message.size();
        ++messages_;
        return {};
    }
    std::size_t bytes_ = 0;
    std::size_t messages_ = 0;
};

// Writes exactly mib MiB of 80-byte lines of printable ASCII ending in a newline. The last write
// is cut short by min(): 1 MiB is 13107 full lines plus 16 bytes.
std::string make_file(std::size_t mib) {
    auto path = std::filesystem::temp_directory_path() /
                ("ulvaro-bench-" + std::to_string(getpid()) + ".txt");
    std::ofstream out(path, std::ios::binary);
    // A fixed seed gives the same file every run.
    std::mt19937 rng(7);
    std::string line(80, ' ');
    const std::size_t total = mib << 20;
    for (std::size_t written = 0; written < total; written += line.size()) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
            line[i] = static_cast<char>(' ' + rng() % 95);
        line.back() = '\n';
        out.write(line.data(),
                  static_cast<std::streamsize>(std::min(line.size(), total - written)));
    }
    return path.string();
}

// Without "stty raw", the terminal's default output processing can change how many bytes leave the
// pty, which out_bytes reports. exec makes cat replace the shell.
std::string script_for(const std::string& file, bool raw) {
    return std::string(raw ? "stty raw -echo; " : "") + "exec cat '" + file + "'";
}

// The clock starts before the spawn, as through_session starts it before pty_create.
double bare_read_loop(const std::string& file, bool raw, std::size_t& out_bytes) {
    auto pair = platform::pty_open({24, 80, 0, 0});
    if (!pair) std::abort();
    platform::PtyCommand cmd("sh");
    cmd.arg("-c").arg(script_for(file, raw));
    auto t0 = Clock::now();
    auto child = platform::pty_spawn(cmd, pair->slave);
    if (!child) std::abort();
    auto reader = pair->master.clone_reader();
    // Closes the parent's copy of the slave, so the read ends with 0 or an error once cat exits
    // and the loop stops.
    pair->slave = platform::PtySlave();
    std::vector<std::uint8_t> buf(65536);
    out_bytes = 0;
    for (;;) {
        auto n = reader->read(buf.data(), buf.size());
        if (!n || *n == 0) break;
        out_bytes += *n;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The stream counts as finished when the batcher drops its reference to the channel.
double through_session(cmd::AppHandle& app, const std::string& file, bool raw,
                       std::size_t& messages) {
    auto channel = std::make_shared<NullChannel>();
    cmd::Call call;
    call.name = "pty_create";
    std::string args = R"({"options":{"command":"sh","args":["-c",)" +
                       json::quote(script_for(file, raw)) +
                       R"(],"cols":80,"rows":24},"onOutput":0})";
    call.body = *json::parse(args);
    call.app = &app;
    call.channels = [channel](const json::Value&) -> Result<cmd::ChannelPtr> { return channel; };
    auto t0 = Clock::now();
    auto reply = cmd::dispatch_command(call);
    if (!reply || !*reply) std::abort();
    // The lambda in call.channels holds a copy of the channel, so it has to go for use_count to
    // fall to 1. Polling every 200 µs can make the end time up to about that much late.
    call.channels = nullptr;  // the batcher must hold the last reference
    while (channel.use_count() > 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    messages = channel->messages_;
    cmd::Call kill;
    kill.name = "pty_kill";
    // The reply is the session id as JSON text, spliced into the body as it stands.
    kill.body = *json::parse(R"({"sessionId":)" + **reply + "}");
    kill.app = &app;
    (void)cmd::dispatch_command(kill);
    return secs;
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults are 256 MiB and 3 rounds.
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string file = make_file(mib);
    // MB here means 10^6 bytes: 256 MiB is about 268.4 MB.
    const double file_mb = static_cast<double>(mib << 20) / 1e6;

    cmd::AppHandle app;
    app.states.manage(std::make_shared<pty::PtyManager>());

    // Runs cooked mode first and then raw, with the same app and pty manager for both.
    for (bool raw : {false, true}) {
        std::vector<double> bare, full;
        std::size_t out_bytes = 0, messages = 0;
        for (int r = 0; r < rounds; ++r) {
            bare.push_back(bare_read_loop(file, raw, out_bytes));
            full.push_back(through_session(app, file, raw, messages));
        }
        std::sort(bare.begin(), bare.end());
        std::sort(full.begin(), full.end());
        // The median time of the sorted rounds (index 1 of 3) sets each rate. out_bytes and
        // messages are the last round's values.
        double bare_rate = file_mb / bare[bare.size() / 2];
        double full_rate = file_mb / full[full.size() / 2];
        std::printf("%s mode, %zu MiB file (%zu bytes out of the pty), median of %d:\n",
                    raw ? "raw" : "default (cooked)", mib, out_bytes, rounds);
        std::printf("  bare pty read loop      %8.1f MB/s\n", bare_rate);
        std::printf("  pty_create -> channel   %8.1f MB/s  (%zu messages)\n", full_rate, messages);
        std::printf("  ratio                   %8.3f\n", full_rate / bare_rate);
    }
    // Removes the generated input file.
    std::filesystem::remove(file);
    return 0;
}
