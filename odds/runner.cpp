#include "odds/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "odds/files.h"
#include "odds/log_reader.h"
#include "platform/dos/child_process.h"

namespace odds {

const char* const kRunKeys =
    "# Load the saved battle, run it, leave.\n"
    "menu:Load menu:Run\n"
    "Esc\n";

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The signal handler only writes here; every worker polls the read end, which
// stays readable once written, so one byte wakes them all. The first signal is kept
// for the exit code; the workers read it from their threads.
int stopPipe[2] = {-1, -1};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool stopRequested() {
    return stopSignal.load() != 0;
}

void onStop(int sig) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    int none = 0;
    stopSignal.compare_exchange_strong(none, sig);
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(stopPipe[1], &byte, 1);
    errno = savedErrno;
}

struct GameFile {
    std::string name;
    std::string bytes;
    mode_t mode;
};

bool writeWhole(const std::string& path, const std::string& bytes, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    return close(fd) == 0;
}

// The files of a run, matched without regard to case as koven matches them: the
// tables and the battle that koven reads, the programs it starts and the files its
// swap moves aside and back. Nothing else of the player's directory is copied: not an
// old koven.log, which would change the menu, nor path.dat, which koven deletes at its
// start (every run then finds the directory as the last left it), nor a stranger.
struct RunFile {
    const char* name;
    size_t limit;
};
const RunFile kRunFiles[] = {
    {"hullspec.dat", kDataFileLimit},   {"engspec.dat", kDataFileLimit},
    {"beamspec.dat", kDataFileLimit},   {"torpspec.dat", kDataFileLimit},
    {"koven.sav", kDataFileLimit},      {"KOVEN.CFG", kDataFileLimit},
    {"vcr11.dat", kDataFileLimit},      {"vcrinit.tmp", kDataFileLimit},
    {"vcr.exe", kProgramFileLimit},     {"kovnew.exe", kProgramFileLimit},
    {"planets.exe", kProgramFileLimit},
};

const RunFile* runFile(const char* name) {
    for (const RunFile& f : kRunFiles)
        if (strcasecmp(name, f.name) == 0) return &f;
    return nullptr;
}

// The player's directory, read once.
std::string readGame(const std::string& dir, std::vector<GameFile>& files) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return "cannot read the directory " + dir + ": " + std::strerror(errno);
    std::string error;
    while (dirent* e = readdir(d)) {
        const RunFile* wanted = runFile(e->d_name);
        if (wanted == nullptr) continue;
        const std::string path = dir + "/" + e->d_name;
        GameFile f{e->d_name, {}, 0644};
        error = readRegularFile(path, wanted->limit, f.bytes);
        if (!error.empty()) break;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) f.mode = st.st_mode;
        files.push_back(std::move(f));
    }
    closedir(d);
    return error;
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

class Runner {
  public:
    Runner(const RunPlan& plan, const Battle& battle, std::vector<GameFile> files, std::string root)
        : plan_(plan),
          battle_(battle),
          files_(std::move(files)),
          root_(std::move(root)),
          results_(plan.runs),
          done_(plan.runs, false) {
        for (const GameFile& f : files_) pristine_.insert(f.name);
    }

    std::string run() {
        const unsigned jobs = unsigned(std::min<size_t>(plan_.jobs, plan_.runs));
        for (unsigned k = 0; k < jobs; ++k) {
            const std::string dir = root_ + "/w" + std::to_string(k);
            if (mkdir(dir.c_str(), 0700) != 0 || mkdir((dir + "/game").c_str(), 0700) != 0 ||
                !restore(dir + "/game") || !writeWhole(dir + "/run.keys", kRunKeys, 0600))
                return "cannot prepare the scratch directory " + dir + ": " + std::strerror(errno);
        }
        start_ = Clock::now();
        std::vector<std::thread> workers;
        for (unsigned k = 0; k < jobs; ++k)
            workers.emplace_back([this, k] { work(root_ + "/w" + std::to_string(k)); });
        showProgress();
        for (auto& w : workers) w.join();
        return {};
    }

    void collect(std::vector<RunOutcome>& runs) const {
        for (size_t i = 0; i < results_.size(); ++i)
            if (done_[i]) runs.push_back(results_[i]);
    }

  private:
    const RunPlan& plan_;
    const Battle& battle_;
    const std::vector<GameFile> files_;
    std::set<std::string> pristine_;
    const std::string root_;
    std::vector<RunOutcome> results_;
    std::vector<bool> done_;
    std::atomic<size_t> next_{0};
    size_t finished_ = 0;
    size_t active_workers_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point start_;
    size_t shownWidth_ = 0;  // of the progress line on the screen

    // Puts the game directory back as the player has it.
    bool restore(const std::string& game) const {
        for (const std::string& n : namesIn(game)) {
            std::error_code ec;
            fs::remove_all(game + "/" + n, ec);
        }
        for (const GameFile& f : files_)
            if (!writeWhole(game + "/" + f.name, f.bytes, f.mode)) return false;
        return true;
    }

    void work(const std::string& dir) {
        {
            std::lock_guard lock(mutex_);
            ++active_workers_;
        }
        while (!stopRequested()) {
            const size_t i = next_++;
            if (i >= plan_.runs) break;
            RunOutcome r;
            r.seed = plan_.seedBase + uint32_t(i);
            if (!runOne(dir, r)) break;  // stopped: the run does not count
            std::lock_guard lock(mutex_);
            results_[i] = std::move(r);
            done_[i] = true;
            ++finished_;
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        --active_workers_;
        changed_.notify_all();
    }

    // Runs koven on the game with the run's seed, in a process group of its own: the
    // terminal's Ctrl+C reaches only us, and we end koven and its viewer together. It
    // dies with us, too. False when it was stopped (reason empty) or could not start
    // (the reason said); else its wait status, and whether it ran out of time.
    bool fight(const std::string& dir, RunOutcome& r, int& status, bool& timedOut) {
        const std::string game = dir + "/game", errPath = dir + "/stderr.txt";
        platform::dos::ChildCommand command;
        command.path = plan_.kovenPath;
        command.args = {
            plan_.kovenPath, "--headless",           "--mute", "--clock",        plan_.clock,
            "--seed",        std::to_string(r.seed), "--keys", dir + "/run.keys"};
        // Runs that fill every core gain nothing from starting the viewer ahead (it would
        // only take turns from the running ones) nor from looking long for a partner's
        // turn, which is often off its core.
        if (plan_.jobs >= plan_.cores) command.args.push_back("--crowded");
        command.dir = game;
        command.ownGroup = true;
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        command.in = in;
        command.out = out;
        command.err = err;
        platform::dos::ChildProcess koven;
        int error = 0;
        const bool started = in >= 0 && out >= 0 && err >= 0 && koven.start(command, error);
        if (in < 0 || out < 0 || err < 0) error = errno;
        for (int fd : {in, out, err})
            if (fd >= 0) close(fd);
        if (!started) {
            r.reason = std::string("cannot start koven: ") + std::strerror(error);
            return false;
        }
        using Wait = platform::dos::ChildProcess::Wait;
        const auto deadline =
            Clock::now() + std::chrono::milliseconds(long(plan_.timeoutSeconds * 1000));
        for (;;) {
            const long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                timedOut = true;
                koven.signal(SIGKILL);
                break;
            }
            const Wait w = koven.wait(int(std::min(left, 1000L)), stopPipe[0]);
            if (w == Wait::ended) break;
            if (w == Wait::woken) {
                // In order first, so koven puts its files back; then for sure.
                koven.end(2000);
                koven.reap();
                return false;
            }
        }
        status = koven.reap();  // a viewer left behind goes with it
        return true;
    }

    // One koven run; false when it was stopped by Ctrl+C.
    bool runOne(const std::string& dir, RunOutcome& r) {
        const std::string game = dir + "/game";
        unlink((game + "/koven.log").c_str());
        const std::string errPath = dir + "/stderr.txt";
        int status = 0;
        bool timedOut = false;
        if (!fight(dir, r, status, timedOut)) {
            if (r.reason.empty()) {  // stopped
                restore(game);
                return false;
            }
            return true;
        }
        if (timedOut) {
            r.reason = "no end after " + formatSeconds(plan_.timeoutSeconds) + " s (--timeout)";
        } else if (WIFSIGNALED(status)) {
            r.reason =
                "koven ended by signal " + std::to_string(WTERMSIG(status)) + lastLine(errPath);
        } else if (WEXITSTATUS(status) != 0) {
            r.reason = "koven ended with exit code " + std::to_string(WEXITSTATUS(status)) +
                       lastLine(errPath);
        } else {
            std::string log;
            if (auto e = readRegularFile(game + "/koven.log", kLogFileLimit, log); !e.empty()) {
                r.reason = "koven wrote no koven.log that could be read (" + e + ")";
            } else if (auto e = readLog(log, battle_, r); !e.empty()) {
                r.reason = "unreadable koven.log: " + e;
            } else {
                r.ok = true;
            }
        }
        // A run that went wrong may have left the directory in any state.
        std::set<std::string> names = namesIn(game);
        names.erase("koven.log");
        names.erase("KOVEN.CFG");
        std::set<std::string> expected = pristine_;
        expected.erase("KOVEN.CFG");
        if (!r.ok || names != expected) restore(game);
        return true;
    }

    static std::string formatSeconds(double s) {
        char t[32];
        std::snprintf(t, sizeof t, "%g", s);
        return t;
    }

    static std::string lastLine(const std::string& path) {
        std::string text;
        if (!readRegularFile(path, kLogFileLimit, text).empty()) return "";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t from = text.find_last_of('\n');
        text = from == std::string::npos ? text : text.substr(from + 1);
        if (text.size() > 200) text = text.substr(0, 200) + "...";
        return text.empty() ? "" : ": " + text;
    }

    // Draws the progress line over the one before. Without escape sequences, blanks
    // cover what is left of a longer line.
    void drawProgress(const std::string& text) {
        std::string line = "\r" + text;
        if (plan_.progress == Progress::terminal) {
            line += "\033[K";
        } else if (text.size() < shownWidth_) {
            line += std::string(shownWidth_ - text.size(), ' ') + "\r" + text;
        }
        shownWidth_ = text.size();
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    void showProgress() {
        std::unique_lock lock(mutex_);
        Clock::time_point shown;
        while (true) {
            changed_.wait_for(lock, std::chrono::milliseconds(250));
            // A few updates a second are enough to read; more only flicker.
            if (plan_.progress != Progress::none &&
                Clock::now() - shown >= std::chrono::milliseconds(200)) {
                shown = Clock::now();
                const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
                const double rate = elapsed > 0 ? double(finished_) / elapsed : 0;
                const size_t left = plan_.runs - finished_;
                char line[160];
                if (rate > 0)
                    std::snprintf(line, sizeof line, "%zu of %zu runs, %.1f runs/s, %.0f s left",
                                  finished_, plan_.runs, rate, double(left) / rate);
                else
                    std::snprintf(line, sizeof line, "%zu of %zu runs", finished_, plan_.runs);
                drawProgress(line);
            }
            if (active_workers_ == 0 &&
                (finished_ == plan_.runs || stopRequested() || next_ >= plan_.runs))
                break;
        }
        if (plan_.progress != Progress::none) drawProgress("");  // the report starts clean
    }
};

}  // namespace

std::string runBattle(const RunPlan& plan, const Battle& battle, std::vector<RunOutcome>& runs,
                      int& stoppedBy) {
    runs.clear();
    stoppedBy = 0;
    std::vector<GameFile> files;
    if (auto e = readGame(plan.gameDir, files); !e.empty()) return e;

    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::string("cannot make a pipe: ") + std::strerror(errno);
    stopSignal = 0;
    struct sigaction sa = {}, old[std::size(kStopSignals)] = {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    for (size_t k = 0; k < std::size(kStopSignals); ++k) sigaction(kStopSignals[k], &sa, &old[k]);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/koven-odds-XXXXXX";
    std::string error;
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a scratch directory " + pattern + ": " + std::strerror(errno);
    } else {
        Runner runner(plan, battle, std::move(files), pattern);
        error = runner.run();
        runner.collect(runs);
        std::error_code ec;
        fs::remove_all(pattern, ec);
    }
    stoppedBy = stopSignal;
    for (size_t k = 0; k < std::size(kStopSignals); ++k)
        sigaction(kStopSignals[k], &old[k], nullptr);
    close(stopPipe[0]);
    close(stopPipe[1]);
    stopPipe[0] = stopPipe[1] = -1;
    return error;
}

}  // namespace odds
