/*
 * Bounds every run of an OpenSSH client program. ssh_timeout_options gives the options that end a
 * slow connect or a silent session. run_ssh_program runs a program within a limit and turns a run
 * ended by that limit into a failure, whose text time_limit_text builds with seconds_text.
 */
#include "ssh/client_run.hpp"

#include <fmt/format.h>

namespace ulvaro::ssh {

std::vector<std::string> ssh_timeout_options() {
    // With a 10-second interval and three unanswered keep-alives allowed, a silent server ends the
    // session after about 30 seconds.
    return {"-o", fmt::format("ConnectTimeout={}", kConnectTimeout.count()),
            "-o", fmt::format("ServerAliveInterval={}", kConnectTimeout.count()),
            "-o", "ServerAliveCountMax=3"};
}

std::string seconds_text(std::chrono::milliseconds d) {
    // Rounded up: 1500 ms gives "2 seconds", 1000 ms gives "1 second".
    const auto n = std::chrono::ceil<std::chrono::seconds>(d).count();
    return fmt::format("{} second{}", n, n == 1 ? "" : "s");
}

std::string time_limit_text(const std::string& program, std::chrono::milliseconds limit) {
    std::string name = program;
    // "ssh.exe" is named "ssh" in the text.
    if (name.ends_with(".exe")) name.resize(name.size() - 4);
    return fmt::format("{} did not finish within {}", name, seconds_text(limit));
}

Result<platform::ProcessOutput> run_ssh_program(const std::string& program,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds limit) {
    auto run = platform::run_program_within(limit, program, args);
    if (!run) return fail(run.error());
    // Checked before anything else about the run, so a run ended by the limit fails with this text
    // and not with the output of a killed process.
    if (run->timed_out) return fail(time_limit_text(program, limit));
    return run;
}

}  // namespace ulvaro::ssh
