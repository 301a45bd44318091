// history_search latency as the table grows: the inline-completion call
// (a two-character query, limit 5, with a cwd) at 10k, 100k and 1M rows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "db/sqlite.hpp"
#include "history/history.hpp"

namespace {

using namespace ulvaro;
namespace fs = std::filesystem;

// Commands roughly as a developer types them: a few very frequent ones and a
// long tail of unique lines.
std::string make_command(std::mt19937_64& rng) {
    // About 35 in 100 draws return one of these lines unchanged, so they repeat often; the rest
    // start with one of the heads below.
    static const char* frequent[] = {"git status", "ls -la", "cd ..",       "npm run dev",
                                     "git diff",   "make",   "cargo build", "git pull"};
    static const char* heads[] = {"git commit -m",
                                  "git checkout",
                                  "git log --oneline",
                                  "npm install",
                                  "docker compose up",
                                  "kubectl get pods -n",
                                  "grep -rn",
                                  "cd",
                                  "vim",
                                  "python3 -m pytest",
                                  "ssh",
                                  "curl -s",
                                  "cat",
                                  "find . -name",
                                  "gh pr view",
                                  "go test"};
    static const char* words[] = {"src",       "main",   "feature", "fix",    "api",
                                  "web",       "test",   "build",   "config", "deploy",
                                  "README.md", "server", "db"};
    // Draws 0..99, so a value below 35 picks a frequent command about 35% of the time.
    std::uniform_int_distribution<int> pick(0, 99);
    if (pick(rng) < 35) return frequent[rng() % std::size(frequent)];
    std::string c = heads[rng() % std::size(heads)];
    // One to three words follow the head, e.g. "git checkout feature-1234 src".
    int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) {
        c += ' ';
        c += words[rng() % std::size(words)];
        // A one-in-four chance of a suffix from 0..4999 makes most long-tail lines unique.
        if (rng() % 4 == 0) c += "-" + std::to_string(rng() % 5000);
    }
    return c;
}

// Creates the file if absent, waits up to 5000 ms on a locked database and applies the history
// schema; any failure ends the process with status 1.
db::Connection open_db(const fs::path& path) {
    auto c = db::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!c || !c->busy_timeout(5000) || !c->exec(history::kHistorySchema)) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    return std::move(*c);
}

// All rows go in one transaction, so the batch commits once rather than once per insert. The
// results of bind and run are ignored.
void fill(db::Connection& c, std::size_t rows, std::mt19937_64& rng) {
    static const char* cwds[] = {"/home/dev/api",  "/home/dev/web", "/home/dev/infra",
                                 "/home/dev/docs", "/home/dev",     "/tmp"};
    (void)c.exec("BEGIN");
    // The repo is always NULL and the shell always bash.
    auto st = c.prepare(
        "INSERT INTO history(command,cwd,repo,shell,exit_code,duration_ms,timestamp) "
        "VALUES (?1,?2,NULL,'bash',?3,?4,?5)");
    // Each row adds 1..60000 to the previous timestamp, so timestamps rise strictly in insert
    // order.
    std::int64_t ts = 1'700'000'000'000;
    for (std::size_t i = 0; i < rows; ++i) {
        (void)st->reset();
        (void)st->bind(1, make_command(rng));
        (void)st->bind(2, cwds[rng() % std::size(cwds)]);
        (void)st->bind(3, static_cast<std::int64_t>(rng() % 10 == 0));
        (void)st->bind(4, static_cast<std::int64_t>(rng() % 5000));
        (void)st->bind(5, ts += 1 + static_cast<std::int64_t>(rng() % 60000));
        (void)st->run();
    }
    (void)c.exec("COMMIT");
}

// Searches with the cwd fixed and limit 5; an error or an empty result ends the process. The
// median is t[size/2]: index 3 of 7 runs, 10 of 21, and the upper value of 2.
double median_ms(history::HistoryDb& db, const char* query, int runs) {
    std::vector<double> t;
    std::optional<std::string> cwd = "/home/dev/api";
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto r = history::search_history(db, query, cwd, 5);
        auto end = std::chrono::steady_clock::now();
        if (!r || r->empty()) {
            std::fprintf(stderr, "search failed\n");
            std::exit(1);
        }
        t.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main() {
    // The process id in the name keeps concurrent runs apart.
    const fs::path dir =
        fs::temp_directory_path() / ("ulvaro-bench-history-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A fixed seed makes every run insert the same rows.
    std::mt19937_64 rng(42);
    const std::size_t sizes[] = {10'000, 100'000, 1'000'000};
    std::printf("history_search, query of two characters, limit 5, with a cwd (median)\n");
    std::printf("%10s %12s %12s %10s\n", "rows", "query \"gi\"", "query \"zz\"", "vs 10k");
    double base = 0;
    // Rows already inserted; each size adds only n - have, so the table grows in place: the second
    // round adds 90,000 rows.
    std::size_t have = 0;
    auto conn = open_db(dir / "data.db");
    history::HistoryDb db(std::move(conn));
    for (std::size_t n : sizes) {
        {
            // The guard is held only for the fill and released at the end of the block, before any
            // search.
            auto g = db.connection().lock();
            fill(**g, n - have, rng);
        }
        have = n;
        // The result of these two runs is thrown away.
        median_ms(db, "gi", 2);  // warm the page cache
        // Seven runs at a million rows, 21 below that.
        int runs = n >= 1'000'000 ? 7 : 21;
        double hit = median_ms(db, "gi", runs);
        // A prefix no command has: the cost of the scan alone.
        {
            // This row lets the "zz" search find a match, since median_ms exits on an empty
            // result. One such row is added per round, with a cwd other than the searched one and
            // timestamp 0.
            auto g = db.connection().lock();
            (void)(*g)->exec(
                "INSERT INTO history(command,cwd,shell,timestamp) "
                "VALUES ('zzz','/','bash',0)");
        }
        double miss = median_ms(db, "zz", runs);
        // The first round (10k rows) sets the base, so its "vs 10k" figure is always 1.0x.
        if (base == 0) base = hit;
        std::printf("%10zu %10.2fms %10.2fms %9.1fx\n", n, hit, miss, hit / base);
        // Each row shows as soon as it is measured, even when the output is piped.
        std::fflush(stdout);
    }
    // Deletes the temporary directory with the database in it.
    fs::remove_all(dir);
    return 0;
}
