// Parsing and reading a 1 MiB array of records with our reader, against
// nlohmann::json::parse of the same text in the same run; and reading a byte
// array (a paste through pty_write) against a JSON string of the same text
// length, in time and in peak heap memory.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

namespace {
// Live and peak heap bytes, counted by the replaced operator new below.
std::atomic<std::size_t> g_live{0};
// The highest value g_live has reached since it was last reset.
std::atomic<std::size_t> g_peak{0};
}  // namespace

// A zero-byte request allocates one byte so that a distinct pointer comes back. The usable size of
// the block is counted, not n, so delete can subtract the same figure without knowing n.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    // Raises the peak only while live is larger. On failure compare_exchange_weak reloads peak, so
    // the loop also stops once another thread has stored a value at least as large.
    for (std::size_t peak = g_peak.load();
         live > peak && !g_peak.compare_exchange_weak(peak, live);) {
    }
    return p;
}
// Deleting null is a no-op. Otherwise it subtracts the same usable size that new added.
void operator delete(void* p) noexcept {
    if (!p) return;
    g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
// The sized form ignores the size and goes through the same counting.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

#include "json/parse.hpp"
#include "json/read.hpp"

using namespace ulvaro;

namespace {

// Appends records, with a comma before each one after the first, until the text holds at least 1
// MiB, then closes the array.
std::string make_text() {
    std::string t = "[";
    for (int i = 0; t.size() < (1u << 20); ++i) {
        if (i) t += ',';
        t += R"({"name":"profile )" + std::to_string(i) +
             R"(","command":"/usr/bin/ssh","args":["-p","2222","user@example.org"],"colorScheme":null,"blocksEnabled":true,"cols":120,"rows":40,"ratio":0.45})";
    }
    return t + "]";
}

// Built once, on the first call, and shared by both parse benchmarks.
const std::string& text() {
    static const std::string t = make_text();
    return t;
}

// Holds only the four keys listed in kFields; the records' other keys have no field here.
struct Rec {
    std::string name, command;
    std::vector<std::string> args;
    std::optional<std::string> scheme;
};
constexpr std::string_view kFields[] = {"name", "command", "args", "colorScheme"};
const json::RecordShape kShape{"Rec", kFields, 2};

// The callback's index follows kFields: 0 name, 1 command, 2 args, 3 colorScheme, which is null in
// every generated record and becomes an empty optional. Each conversion is dereferenced without a
// check.
void BM_OurParseAndRead(benchmark::State& state) {
    for (auto _ : state) {
        auto v = json::parse(text());
        std::vector<Rec> out;
        out.reserve(v->items.size());
        for (const auto& item : v->items) {
            Rec r;
            auto s = json::read_record(
                item, kShape,
                [&](std::size_t i, const json::Value& f) -> Status {
                    switch (i) {
                        case 0: r.name = *json::to_string(f); break;
                        case 1: r.command = *json::to_string(f); break;
                        case 2: r.args = *json::to_string_list(f); break;
                        default: r.scheme = *json::to_optional<std::string>(f, json::to_string);
                    }
                    return {};
                },
                [](const std::vector<bool>&) -> Status { return {}; });
            benchmark::DoNotOptimize(s);
            out.push_back(std::move(r));
        }
        benchmark::DoNotOptimize(out);
    }
    // Bytes per iteration times iterations, so the report shows throughput.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}

// Only parses into nlohmann's own tree, with no reading into records.
void BM_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}

// A request-sized text of n bytes: "[b,b,...]" with elements spread over
// 0..255, as a paste of binary and text would be, or one JSON string.
const std::string& byte_array_text(std::size_t n) {
    // A text is built for each size. operator[] inserts an empty string on the first lookup, and
    // empty means not built yet. std::map does not move its nodes, so the returned reference stays
    // valid.
    static std::map<std::size_t, std::string> cache;
    std::string& t = cache[n];
    if (t.empty()) {
        t = "[";
        std::uint32_t x = 12345;
        // Stops once size >= n - 5. The last append adds at most four bytes (a comma and three
        // digits), so with the closing ']' the text is n-4 to n-1 bytes long.
        while (t.size() + 5 < n) {
            // A fixed-seed integer sequence, so the text is the same every run. Bits 16..23 give
            // an element in 0..255.
            x = x * 1103515245u + 12345u;
            if (t.size() > 1) t += ',';
            t += std::to_string((x >> 16) & 0xFF);
        }
        t += ']';
    }
    return t;
}

// Letters a..z repeat until the text is n-1 bytes long. The closing quote makes it exactly n bytes
// for any n of 2 or more.
const std::string& string_text(std::size_t n) {
    static std::map<std::size_t, std::string> cache;
    std::string& t = cache[n];
    if (t.empty()) {
        t = "\"";
        for (std::size_t i = 0; t.size() + 1 < n; ++i) t += static_cast<char>('a' + i % 26);
        t += '"';
    }
    return t;
}

template <bool kBytes>
void BM_Payload(benchmark::State& state) {
    // The argument is the length of the text in bytes, 1 MiB or 16 MiB.
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string& text = kBytes ? byte_array_text(n) : string_text(n);
    std::size_t peak = 0;
    for (auto _ : state) {
        // Resetting the peak to the current live count makes g_peak - base the most heap that
        // parsing and conversion held at once. The inner block frees v and the result before that
        // figure is read.
        const std::size_t base = g_live.load();
        g_peak.store(base);
        {
            auto v = json::parse(text);
            if constexpr (kBytes) {
                auto b = json::to_bytes(*v);
                benchmark::DoNotOptimize(b);
            } else {
                auto str = json::to_string(*v);
                benchmark::DoNotOptimize(str);
            }
        }
        peak = std::max(peak, g_peak.load() - base);
    }
    // The largest per-iteration peak over all iterations, in MiB.
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
void BM_ByteArray(benchmark::State& state) {
    BM_Payload<true>(state);
}
void BM_String(benchmark::State& state) {
    BM_Payload<false>(state);
}

}  // namespace

BENCHMARK(BM_OurParseAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteArray)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_String)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
namespace {
// Keeps each run's time per iteration so the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the adjusted real time of each benchmark, and the peak counter where one is set, then
    // prints as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
            if (auto it = r.counters.find("peak_MiB"); it != r.counters.end())
                peaks[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times, peaks;
};
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] gives 0 for a benchmark that did not run, for example one left out by a filter,
    // and the check below skips it.
    double ours = reporter.times["BM_OurParseAndRead"], base = reporter.times["BM_NlohmannParse"];
    if (ours > 0 && base > 0)
        std::printf("ratio (nlohmann parse time / our parse+read time): %.2f\n", base / ours);
    // Run names end in the argument: 1<<20 is 1048576 and 16<<20 is 16777216.
    for (const char* size : {"1048576", "16777216"}) {
        const std::string bytes = std::string("BM_ByteArray/") + size,
                          str = std::string("BM_String/") + size;
        // Both ratios are byte array over string, in time per iteration and in peak heap.
        if (reporter.times[str] > 0 && reporter.peaks[str] > 0)
            std::printf("byte array / string, %s bytes of JSON text: time %.2f, peak memory %.2f\n",
                        size, reporter.times[bytes] / reporter.times[str],
                        reporter.peaks[bytes] / reporter.peaks[str]);
    }
    benchmark::Shutdown();
}
