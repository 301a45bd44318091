// redact_secrets against a plain copy of the same text: typical log lines
// (none, one and two assignments), one 64 KiB line, 312 KiB texts holding
// nothing but assignments, near-miss token shapes, nested word starts or
// client command lines, and a 1 MiB line of ordinary output (the cost must
// grow with the text, not with the number of secrets or starts in it).
#include "logging/redact.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::vector<std::pair<const char*, std::string>>& inputs() {
    static const std::vector<std::pair<const char*, std::string>> all = [] {
        std::vector<std::pair<const char*, std::string>> v;
        v.emplace_back("plain",
                       "2026-03-04T05:06:07.000089Z  INFO ulvaro_lib::pty: PTY session created "
                       "session_id=3 command=powershell.exe ms_since_start=1234\n");
        v.emplace_back("one_secret",
                       "2026-03-04T05:06:07.000089Z  WARN ulvaro_lib::mcp: server said "
                       "Authorization failed for token=ghp_abcdefghijklmnop0123\n");
        v.emplace_back("two_secrets",
                       "2026-03-04T05:06:07.000089Z ERROR ulvaro_lib: connect "
                       "password=\"hunter two\" api_key: sk-1234567890abcdef\n");
        std::string big;
        while (big.size() < 64 * 1024)
            big += "lorem ipsum dolor sit amet, consectetur adipiscing elit ";
        big.resize(64 * 1024 - 32);
        big += " token=abcdef0123456789abcdef\n";
        big.resize(64 * 1024);
        v.emplace_back("64KiB", big);
        std::string many;
        while (many.size() < 312 * 1024) many += "token=a ";
        v.emplace_back("many_312KiB", many);
        // Starts that are tried and given up again and again: token prefixes
        // too short to count, words restarting inside words, client words.
        std::string shapes;
        while (shapes.size() < 312 * 1024)
            shapes += "sk-ab ghp_x s.a AKIA1 xoxb-1 -----BEGIN X-- github_pat_1 ";
        v.emplace_back("shapes_312KiB", shapes);
        std::string nested(312 * 1024, '(');
        v.emplace_back("parens_312KiB", nested);
        std::string clients;
        while (clients.size() < 312 * 1024)
            clients += "curl -u a docker login -u me htpasswd -b f u npm config set k v ";
        v.emplace_back("clients_312KiB", clients);
        // One long line of ordinary output with a secret now and then, the
        // size of what the error-output capture keeps of a line.
        std::string mixed;
        while (mixed.size() < 1024 * 1024)
            mixed += "request done in 12 ms, user=me tokens=5 path=/a/b/c.txt retry later; "
                     "echo hi | sudo -S true; xpassword=x Authorization: Bearer e30.e30.x ";
        mixed.resize(1024 * 1024);
        v.emplace_back("mixed_1MiB", mixed);
        return v;
    }();
    return all;
}

void BM_Copy(benchmark::State& state) {
    const std::string& text = inputs()[state.range(0)].second;
    for (auto _ : state) {
        std::string out(text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(inputs()[state.range(0)].first);
}

void BM_Redact(benchmark::State& state) {
    const std::string& text = inputs()[state.range(0)].second;
    for (auto _ : state) {
        std::string out = ulvaro::logging::redact_secrets(text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(inputs()[state.range(0)].first);
}

BENCHMARK(BM_Copy)->DenseRange(0, 8);
BENCHMARK(BM_Redact)->DenseRange(0, 8);

// Ratio of redact to copy per input, measured here in the same run.
double ns_per_call(const std::string& text, bool redact) {
    using clock = std::chrono::steady_clock;
    std::size_t n = 0;
    const auto start = clock::now();
    auto now = start;
    do {
        for (int i = 0; i < 64; ++i, ++n) {
            std::string out = redact ? ulvaro::logging::redact_secrets(text) : std::string(text);
            benchmark::DoNotOptimize(out);
        }
        now = clock::now();
    } while (now - start < std::chrono::milliseconds(300));
    return std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-12s %12s %12s %8s\n", "input", "copy ns", "redact ns", "ratio");
    for (const auto& [name, text] : inputs()) {
        const double copy = ns_per_call(text, false);
        const double redact = ns_per_call(text, true);
        std::printf("%-12s %12.1f %12.1f %8.1fx\n", name, copy, redact, redact / copy);
    }
    benchmark::Shutdown();
    return 0;
}
