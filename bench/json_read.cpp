// Parsing and reading a 1 MiB array of records with our reader, against
// nlohmann::json::parse of the same text in the same run.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <cstdio>
#include <map>
#include <string>

#include "json/parse.hpp"
#include "json/read.hpp"

using namespace ulvaro;

namespace {

std::string make_text() {
    std::string t = "[";
    for (int i = 0; t.size() < (1u << 20); ++i) {
        if (i) t += ',';
        t += R"({"name":"profile )" + std::to_string(i) +
             R"(","command":"/usr/bin/ssh","args":["-p","2222","user@example.org"],"colorScheme":null,"blocksEnabled":true,"cols":120,"rows":40,"ratio":0.45})";
    }
    return t + "]";
}

const std::string& text() {
    static const std::string t = make_text();
    return t;
}

struct Rec {
    std::string name, command;
    std::vector<std::string> args;
    std::optional<std::string> scheme;
};
constexpr std::string_view kFields[] = {"name", "command", "args", "colorScheme"};
const json::RecordShape kShape{"Rec", kFields, 2};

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
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}

void BM_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}

}  // namespace

BENCHMARK(BM_OurParseAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
namespace {
// Keeps each run's time per iteration so the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.times["BM_OurParseAndRead"], base = reporter.times["BM_NlohmannParse"];
    if (ours > 0 && base > 0)
        std::printf("ratio (nlohmann parse time / our parse+read time): %.2f\n", base / ours);
    benchmark::Shutdown();
}
