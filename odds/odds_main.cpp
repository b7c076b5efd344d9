// koven-odds: fights the saved battle of a game directory many times, each run a
// real koven with its own seed, and reports the odds.
#include <fcntl.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "odds/battle.h"
#include "odds/files.h"
#include "odds/outcomes_io.h"
#include "odds/plot.h"
#include "odds/report.h"
#include "odds/runner.h"
#include "platform/dos/process.h"

namespace {

// The ranges and defaults in this text are set elsewhere: parse enforces the ranges, and main
// picks the jobs, the timeout for a slower clock and the exit code. A change there has to be
// repeated here.
const char* const kUsage =
    "usage: koven-odds [options] [--] [DIR]\n"
    "       koven-odds --merge [--csv FILE] [--json FILE] [--plot FILE] [--] A.json B.json ...\n"
    "\n"
    "Fights the battle saved in DIR/koven.sav (DIR: a game directory, default the\n"
    "current one) many times, each run a headless koven with its own seed, and\n"
    "prints the odds. DIR is only read: every run works in a private copy.\n"
    "\n"
    "  --runs N        number of runs (default 200)\n"
    "  --seed-base S   the first seed; the runs take S, S+1, ... (default 1)\n"
    "  --shard K/N     fight only the K-th of N equal parts of the seeds, for\n"
    "                  another machine each; --merge joins their JSON files\n"
    "  --jobs J        runs at a time (default: the cores it may use)\n"
    "  --clock F       koven's clock factor, 1 to 1000 or max (default max)\n"
    "  --timeout SEC   a run that takes longer fails (default 60 at --clock max\n"
    "                  or 1000, and as much longer as a slower clock needs)\n"
    "  --csv FILE      the outcome of every run and ship as CSV\n"
    "  --json FILE     the outcomes as JSON, for --merge\n"
    "  --plot FILE     a picture of the odds: FILE.png, or FILE.svg\n"
    "  --merge         the odds of the union of JSON files of the same battle\n"
    "  -h, --help, --version\n"
    "Every option also takes its value as --option=VALUE; -- ends the options.\n"
    "\n"
    "Exit code 0 when the odds were reported, 1 when no run could be counted,\n"
    "2 for a usage error, a directory that holds no battle to fight or an output file\n"
    "that cannot be written, 128 + the signal after Ctrl+C (130), SIGTERM, SIGHUP or\n"
    "SIGQUIT.\n";

// For mistakes on the command line. It returns the exit code, so a caller can report and leave in
// a single return statement.
int usageError(const std::string& what) {
    std::fprintf(stderr, "koven-odds: %s\n(koven-odds --help lists the options)\n", what.c_str());
    return 2;
}

// For errors that the list of options would not help with, such as a battle that cannot be read.
// The exit code is the same as for usageError, only the hint is left out.
int fail(const std::string& what) {
    std::fprintf(stderr, "koven-odds: %s\n", what.c_str());
    return 2;
}

// Takes decimal digits only, so a sign, a blank or an empty text is refused. The limit of 12
// characters comes before std::stoull, which therefore can neither overflow nor throw; leading
// zeros count towards it. value is also set when the number is out of range, so it may be used
// only after a true result.
bool wholeNumber(const std::string& s, unsigned long long low, unsigned long long high,
                 unsigned long long& value) {
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    value = std::stoull(s);
    return value >= low && value <= high;
}

// Ignores case, so "odds.PNG" ends with ".png". The text must be longer than the suffix: a bare
// ".png" has no name before it and does not match.
bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() > n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Whether the file could be written, asked before hours of runs rather than after:
// an existing file must be writable, a new one needs a writable directory.
std::string checkWritable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        // A directory can pass the access test below and still not be opened for writing, so it is
        // refused first.
        if (S_ISDIR(st.st_mode)) return "cannot write " + path + ": it is a directory";
        if (access(path.c_str(), W_OK) != 0)
            return "cannot write " + path + ": " + std::strerror(errno);
        return {};
    }
    // Only ENOENT means a file still to be created. Any other error, such as a directory on the
    // way that may not be searched, is reported as it is.
    if (errno != ENOENT) return "cannot write " + path + ": " + std::strerror(errno);
    // The directory that would hold the new file: "out.csv" gives ".", "/out.csv" gives "/" and
    // "a/b.csv" gives "a". Without the case for slash 0, the root would become an empty path.
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "cannot write " + path + ": there is no directory " + dir;
    // Creating a file needs write permission on the directory and search permission to reach the
    // new entry.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "cannot write " + path + ": " + std::strerror(errno);
    return {};
}

// A FIFO without a reader is an error, never a wait.
bool writeWhole(const std::string& path, const std::string& bytes) {
    // O_NONBLOCK makes opening a FIFO that nobody reads fail at once instead of hanging.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The flag has served its purpose once the file is open. It is taken off again so that a slow
    // reader of a pipe makes write wait, rather than fail with EAGAIN and cut the output short.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size_t done = 0;
    // write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // from where it stopped until all are written or a real error ends it.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // close comes first in the test so that the descriptor is released in either case. Its result
    // counts too, because some file systems report a failed write only there.
    return close(fd) == 0 && done == bytes.size();
}

// The cores this process may use (a batch system's share of a machine, or taskset's).
unsigned usableCores() {
    // The affinity mask is preferred because it can be smaller than the machine. The call can also
    // fail, for example when the kernel's mask does not fit in cpu_set_t; then the count of the
    // whole machine is used, raised to 1 because hardware_concurrency may return 0.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The name a player knows the directory by: "." is the current directory's name.
std::string directoryName(const std::string& dir) {
    char resolved[PATH_MAX];
    // When the path cannot be resolved, the name is taken from the text as given. Trailing slashes
    // are dropped, so "games/alpha/" still gives "alpha", while the root keeps its single slash
    // and is returned whole.
    std::string path = realpath(dir.c_str(), resolved) ? resolved : dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// The progress line goes to a terminal only, and with escape sequences only to one
// that knows them.
odds::Progress progressFor() {
    // Descriptor 2 is stderr, so redirecting the report on stdout does not silence the progress
    // line.
    if (isatty(2) == 0) return odds::Progress::none;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return odds::Progress::plain;
    return odds::Progress::terminal;
}

// Paths of the files to write; an empty path means that the file was not asked for.
struct Outputs {
    std::string csv, json, plot;
};

// Writes the requested files; false when one could not be written.
bool writeOutputs(const Outputs& o, const odds::Battle& battle,
                  const std::vector<odds::RunOutcome>& runs) {
    bool ok = true;
    // An empty path counts as done, so the calls below need no test of their own. A failure is
    // noted in ok but does not stop the other files from being written.
    auto put = [&](const std::string& path, const std::string& bytes) {
        if (path.empty() || writeWhole(path, bytes)) return;
        std::fprintf(stderr, "koven-odds: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ok = false;
    };
    put(o.csv, odds::outcomesCsv(battle, runs));
    put(o.json, odds::outcomesJson(battle, runs));
    if (!o.plot.empty()) {
        // parse has let through only names ending in .png or .svg, so whatever is not svg here is
        // png.
        const auto format =
            endsWith(o.plot, ".svg") ? odds::PlotFormat::svg : odds::PlotFormat::png;
        std::string image;
        if (auto e = odds::drawPlot(format, battle, runs, image); !e.empty()) {
            std::fprintf(stderr, "koven-odds: cannot draw %s: %s\n", o.plot.c_str(), e.c_str());
            ok = false;
        } else {
            put(o.plot, image);
        }
    }
    return ok;
}

// What parse gathers from the command line. Fields that no option touches keep the defaults, or
// what main put in before parsing.
struct Arguments {
    odds::RunPlan plan;
    Outputs outputs;
    bool merging = false;
    // Tells a timeout from the user apart from the default, which main stretches for a slower
    // clock: 60 * 1000 / 100 makes 600 seconds at --clock 100, and the factor 1000 gives the plain
    // 60.
    bool timeoutGiven = false;
    // shard counts from 1, so 1 <= shard <= shards holds once --shard has been accepted.
    unsigned long long shard = 0, shards = 0;  // 0: all the seeds
    std::vector<std::string> names;            // the directory, or the files to merge
};

// Parses the command line into a; returns -1 to go on, or the exit code.
int parse(int argc, char** argv, Arguments& a) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is taken as a name, and so is an empty argument, whose first character reads
        // as the terminating zero.
        if (optionsEnded || arg == "-" || arg[0] != '-') {
            a.names.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg, v;
        bool inlineValue = false;
        // Only long options are split at "=", and at the first one, so a value may itself contain
        // "=": "--csv=a=b" gives the name "--csv" and the value "a=b".
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            v = arg.substr(eq + 1);
            inlineValue = true;
        }
        unsigned long long n = 0;
        // The option's value: after "=", or the next word.
        auto value = [&]() {
            // Fills v and reports whether there was a value. Taking the next word advances the
            // loop's own i, so that word is not parsed again; it is taken even if it begins with a
            // dash.
            if (inlineValue) return true;
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        auto noValue = [&]() { return !inlineValue; };
        if (name == "--help" || name == "-h") {
            if (!noValue()) return usageError(name + " takes no value");
            std::fputs(kUsage, stdout);
            return 0;
        } else if (name == "--version") {
            if (!noValue()) return usageError(name + " takes no value");
            std::puts("koven-odds " KOVEN_VERSION);
            return 0;
        } else if (name == "--merge") {
            a.merging = true;
            // In "--merge=A.json" the value is simply the first name; the other files follow as
            // ordinary names.
            if (inlineValue) a.names.push_back(v);  // the first file
        } else if (name == "--runs") {
            if (!value() || !wholeNumber(v, 1, 10000000, n))
                return usageError("--runs takes a whole number from 1 to 10000000");
            a.plan.runs = size_t(n);
        } else if (name == "--seed-base") {
            if (!value() || !wholeNumber(v, 0, 4294967295ull, n))
                return usageError("--seed-base takes a whole number from 0 to 4294967295");
            a.plan.seedBase = uint32_t(n);
        } else if (name == "--shard") {
            // A missing value and a value without a slash end in the same error. N is read before
            // K because it is the upper limit for K: "3/4" sets shards to 4 and then accepts 3
            // from the range 1 to 4.
            const size_t slash = value() ? v.find('/') : std::string::npos;
            if (slash == std::string::npos ||
                !wholeNumber(v.substr(slash + 1), 1, 10000000, a.shards) ||
                !wholeNumber(v.substr(0, slash), 1, a.shards, a.shard))
                return usageError("--shard takes K/N, the K-th of N parts, 1 <= K <= N");
        } else if (name == "--jobs") {
            if (!value() || !wholeNumber(v, 1, 1024, n))
                return usageError("--jobs takes a whole number from 1 to 1024");
            a.plan.jobs = unsigned(n);
        } else if (name == "--clock") {
            if (!value() || (v != "max" && !wholeNumber(v, 1, 1000, n)))
                return usageError("--clock takes a whole number from 1 to 1000, or max");
            a.plan.clock = v;
        } else if (name == "--timeout") {
            char* end = nullptr;
            if (!value()) return usageError("--timeout takes a number of seconds");
            // strtod must use up the whole text, so "30s" is refused while "1.5" passes. Writing
            // the test as !(s > 0) also catches NaN, for which every comparison is false, and the
            // upper limit catches infinity.
            const double s = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(s > 0) || s > 86400)
                return usageError("--timeout takes a number of seconds above 0, at most 86400");
            a.plan.timeoutSeconds = s;
            a.timeoutGiven = true;
        } else if (name == "--csv" || name == "--json" || name == "--plot") {
            if (!value() || v.empty()) return usageError(name + " takes a file name");
            if (name == "--plot" && !endsWith(v, ".png") && !endsWith(v, ".svg"))
                return usageError("--plot takes a file name ending in .png or .svg, not " + v);
            (name == "--csv"    ? a.outputs.csv
             : name == "--json" ? a.outputs.json
                                : a.outputs.plot) = v;
        } else {
            return usageError("unknown option " + arg);
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    // Set before parse so that --jobs can override it. cores keeps the detected number whatever
    // --jobs says.
    a.plan.jobs = usableCores();
    a.plan.cores = a.plan.jobs;
    if (const int code = parse(argc, argv, a); code >= 0) return code;
    odds::RunPlan& plan = a.plan;

    if (a.merging) {
        if (a.names.empty()) return usageError("--merge needs at least one JSON file");
        if (a.shards != 0) return usageError("--shard fights runs; --merge only joins files");
    } else {
        if (a.names.size() > 1)
            return usageError("one game directory only, not also " + a.names[1]);
        // With at least as many runs as parts, no part comes out empty.
        if (a.shards > plan.runs)
            return usageError("--shard " + std::to_string(a.shard) + "/" +
                              std::to_string(a.shards) + " has more parts than --runs has runs");
        // The last seed is seedBase + runs - 1. The sum is made in 64 bits, since in 32 bits it
        // would wrap round to a small seed and pass the test.
        if (uint64_t(plan.seedBase) + plan.runs - 1 > 4294967295ull)
            return usageError("the seeds would pass 4294967295: lower --seed-base or --runs");
    }
    for (const std::string* out : {&a.outputs.csv, &a.outputs.json, &a.outputs.plot})
        if (!out->empty())
            if (auto e = checkWritable(*out); !e.empty()) return fail(e);

    odds::Battle battle;
    std::vector<odds::RunOutcome> runs;
    odds::ReportHeading heading;
    int stoppedBy = 0;

    if (a.merging) {
        std::vector<std::string> texts;
        for (const std::string& f : a.names) {
            std::string t;
            if (auto e = odds::readRegularFile(f, odds::kOutcomeFileLimit, t); !e.empty())
                return fail(e);
            texts.push_back(std::move(t));
        }
        if (auto e = odds::mergeOutcomes(a.names, texts, battle, runs); !e.empty()) return fail(e);
        heading.merged = a.names.size();
        heading.runsAsked = runs.size();
    } else {
        const std::string dir = a.names.empty() ? "." : a.names[0];
        if (auto e = odds::readBattle(dir, battle); !e.empty()) return fail(e);
        battle.name = directoryName(dir);
        // The K-th of N parts: together they are exactly the seeds of one run of all.
        if (a.shards != 0) {
            // For 200 runs in 3 parts the limits are 0, 66, 133 and 200, so the parts hold 66, 67
            // and 67 runs; with seed base 1, the second takes seeds 67 to 133. Both limits must be
            // worked out before plan.runs is changed below. The products stay within 10000000
            // squared, which fits in 64 bits.
            const size_t first = size_t((a.shard - 1) * plan.runs / a.shards);
            const size_t end = size_t(a.shard * plan.runs / a.shards);
            plan.seedBase += uint32_t(first);
            plan.runs = end - first;
            heading.shard = a.shard;
            heading.shards = a.shards;
        }
        plan.gameDir = dir;
        plan.kovenPath = platform::dos::installedProgram("koven");
        if (access(plan.kovenPath.c_str(), X_OK) != 0)
            return fail("cannot find koven beside me (" + plan.kovenPath + ")");
        plan.progress = progressFor();
        // A slower clock stretches every run: so does the default timeout.
        if (!a.timeoutGiven && plan.clock != "max")
            plan.timeoutSeconds = 60.0 * 1000 / std::stod(plan.clock);
        if (auto e = odds::runBattle(plan, battle, runs, stoppedBy); !e.empty()) return fail(e);
        // In a shard this is the size of the part, since plan.runs was cut down above.
        heading.runsAsked = plan.runs;
        heading.interrupted = stoppedBy != 0;
    }

    std::fputs(odds::formatReport(battle, runs, heading).c_str(), stdout);
    // The report leaves the buffer before any message about an output file goes to stderr, so the
    // two appear in order.
    std::fflush(stdout);
    // The files are written after an interruption as well, with the runs that came back. The exit
    // code then puts the signal first, next the lack of a counted run, and a failed file last.
    const bool written = writeOutputs(a.outputs, battle, runs);
    if (stoppedBy != 0) return 128 + stoppedBy;
    size_t counted = 0;
    for (const auto& r : runs) counted += r.ok;
    if (counted == 0) return 1;
    return written ? 0 : 2;
}
