// koven-odds: fights the saved battle of a game directory many times, each run a
// real koven with its own seed, and reports the odds.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "odds/battle.h"
#include "odds/outcomes_io.h"
#include "odds/plot.h"
#include "odds/report.h"
#include "odds/runner.h"
#include "platform/dos/process.h"

namespace {

const char* const kUsage =
    "usage: koven-odds [options] [DIR]\n"
    "       koven-odds --merge A.json B.json ... [--csv FILE] [--json FILE] [--plot FILE.png]\n"
    "\n"
    "Fights the battle saved in DIR/koven.sav (DIR: a game directory, default the\n"
    "current one) many times, each run a headless koven with its own seed, and\n"
    "prints the odds. DIR is only read: every run works in a private copy.\n"
    "\n"
    "  --runs N        number of runs (default 200)\n"
    "  --seed-base S   the first seed; the runs take S, S+1, ... (default 1)\n"
    "  --jobs J        runs at a time (default: the number of cores)\n"
    "  --clock F       koven's clock factor, 1 to 1000 or max (default max)\n"
    "  --timeout SEC   a run that takes longer fails (default 60 at --clock max\n"
    "                  or 1000, and as much longer as a slower clock needs)\n"
    "  --csv FILE      the outcome of every run and ship as CSV\n"
    "  --json FILE     the outcomes as JSON, for --merge\n"
    "  --plot FILE     a PNG picture of the odds\n"
    "  --merge FILE...  the odds of the union of JSON files of the same battle\n"
    "  --help, --version\n"
    "\n"
    "Exit code 0 when the odds were reported, 1 when no run could be counted,\n"
    "2 for a usage error or a directory that holds no battle to fight, 130 after Ctrl+C.\n";

bool writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return bool(out);
}

bool wholeNumber(const std::string& s, unsigned long long low, unsigned long long high,
                 unsigned long long& value) {
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    value = std::stoull(s);
    return value >= low && value <= high;
}

int usageError(const std::string& what) {
    std::fprintf(stderr, "koven-odds: %s\n(koven-odds --help lists the options)\n", what.c_str());
    return 2;
}

struct Outputs {
    std::string csv, json, plot;
};

// Writes the requested files; false when one could not be written.
bool writeOutputs(const Outputs& o, const odds::Battle& battle,
                  const std::vector<odds::RunOutcome>& runs, const std::string& title) {
    bool ok = true;
    if (!o.csv.empty() && !writeWhole(o.csv, odds::outcomesCsv(battle, runs))) {
        std::fprintf(stderr, "koven-odds: cannot write %s\n", o.csv.c_str());
        ok = false;
    }
    if (!o.json.empty() && !writeWhole(o.json, odds::outcomesJson(battle, runs))) {
        std::fprintf(stderr, "koven-odds: cannot write %s\n", o.json.c_str());
        ok = false;
    }
    if (!o.plot.empty()) {
        if (auto e = odds::writePlot(o.plot, battle, runs, title); !e.empty()) {
            std::fprintf(stderr, "koven-odds: %s\n", e.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    odds::RunPlan plan;
    plan.jobs = std::max(1u, std::thread::hardware_concurrency());
    Outputs outputs;
    std::vector<std::string> mergeFiles;
    bool merging = false;
    std::string dir;
    bool dirGiven = false;
    bool timeoutGiven = false;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        unsigned long long n = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::puts("koven-odds " KOVEN_VERSION);
            return 0;
        } else if (a == "--runs") {
            if (!value(v) || !wholeNumber(v, 1, 10000000, n))
                return usageError("--runs takes a whole number from 1 to 10000000");
            plan.runs = size_t(n);
        } else if (a == "--seed-base") {
            if (!value(v) || !wholeNumber(v, 0, 4294967295ull, n))
                return usageError("--seed-base takes a whole number from 0 to 4294967295");
            plan.seedBase = uint32_t(n);
        } else if (a == "--jobs") {
            if (!value(v) || !wholeNumber(v, 1, 1024, n))
                return usageError("--jobs takes a whole number from 1 to 1024");
            plan.jobs = unsigned(n);
        } else if (a == "--clock") {
            if (!value(v) || (v != "max" && !wholeNumber(v, 1, 1000, n)))
                return usageError("--clock takes a whole number from 1 to 1000, or max");
            plan.clock = v;
        } else if (a == "--timeout") {
            char* end = nullptr;
            if (!value(v)) return usageError("--timeout takes a number of seconds");
            const double s = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(s > 0) || s > 86400)
                return usageError("--timeout takes a number of seconds above 0, at most 86400");
            plan.timeoutSeconds = s;
            timeoutGiven = true;
        } else if (a == "--csv") {
            if (!value(outputs.csv)) return usageError("--csv takes a file name");
        } else if (a == "--json") {
            if (!value(outputs.json)) return usageError("--json takes a file name");
        } else if (a == "--plot") {
            if (!value(outputs.plot)) return usageError("--plot takes a file name");
        } else if (a == "--merge") {
            merging = true;
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
                mergeFiles.push_back(argv[++i]);
        } else if (a.rfind("-", 0) == 0) {
            return usageError("unknown option " + a);
        } else if (!dirGiven) {
            dir = a;
            dirGiven = true;
        } else {
            return usageError("one game directory only, not also " + a);
        }
    }

    odds::Battle battle;
    std::vector<odds::RunOutcome> runs;
    odds::ReportHeading heading;

    if (merging) {
        if (dirGiven) return usageError("--merge takes JSON files, not a game directory");
        if (mergeFiles.empty()) return usageError("--merge needs at least one JSON file");
        std::vector<std::string> texts;
        for (const std::string& f : mergeFiles) {
            std::string t;
            if (!odds::readWhole(f, t)) return usageError("cannot read " + f);
            texts.push_back(std::move(t));
        }
        if (auto e = odds::mergeOutcomes(mergeFiles, texts, battle, runs); !e.empty()) {
            std::fprintf(stderr, "koven-odds: %s\n", e.c_str());
            return 2;
        }
        heading.source = "the battle merged from " + std::to_string(mergeFiles.size()) + " files";
        heading.runsAsked = runs.size();
    } else {
        if (!dirGiven) dir = ".";
        if (auto e = odds::readBattle(dir, battle); !e.empty()) {
            std::fprintf(stderr, "koven-odds: %s\n", e.c_str());
            return 2;
        }
        if (uint64_t(plan.seedBase) + plan.runs - 1 > 4294967295ull)
            return usageError("the seeds would pass 4294967295: lower --seed-base or --runs");
        plan.gameDir = dir;
        plan.kovenPath = platform::dos::installedProgram("koven");
        if (access(plan.kovenPath.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "koven-odds: cannot find koven beside me (%s)\n",
                         plan.kovenPath.c_str());
            return 2;
        }
        plan.progress = isatty(2) != 0;
        // A slower clock stretches every run: so does the default timeout.
        if (!timeoutGiven && plan.clock != "max")
            plan.timeoutSeconds = 60.0 * 1000 / std::stod(plan.clock);
        bool interrupted = false;
        if (auto e = odds::runBattle(plan, battle, runs, interrupted); !e.empty()) {
            std::fprintf(stderr, "koven-odds: %s\n", e.c_str());
            return 2;
        }
        heading.source = "the battle in " + dir;
        heading.runsAsked = plan.runs;
        heading.interrupted = interrupted;
    }

    std::fputs(odds::formatReport(battle, runs, heading).c_str(), stdout);
    std::fflush(stdout);
    const bool written = writeOutputs(outputs, battle, runs, "The odds of the battle");
    if (heading.interrupted) return 130;
    size_t counted = 0;
    for (const auto& r : runs) counted += r.ok;
    if (counted == 0) return 1;
    return written ? 0 : 1;
}
