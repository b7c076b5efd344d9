#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "platform/bios/bios.h"
#include "platform/dos/runtime.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"

namespace fuzzsupport {

namespace {

std::deque<uint16_t> keys;

[[noreturn]] void endRun(int exitCode) {
    throw ProgramEnded{exitCode};
}

int dryPolls = 0;

void feedKey(bool blocking) {
    if (!keys.empty()) {
        dryPolls = 0;
        platform::pc::keyboardPut(keys.front());
        keys.pop_front();
        return;
    }
    // A poll loop may look a few times before it counts as waiting.
    if (blocking || ++dryPolls > 100) endRun(124);
}

}  // namespace

void init() {
    static bool done = false;
    if (done) return;
    done = true;
    // A memory file system where there is one: the battle file's save syncs its data.
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/koven-fuzz.XXXXXX";
    std::vector<char> scratch(pattern.begin(), pattern.end());
    scratch.push_back('\0');
    if (::mkdtemp(scratch.data()) == nullptr || ::chdir(scratch.data()) != 0) std::abort();
    // The scratch directory goes when the process ends (libFuzzer ends it with exit).
    static const std::string path = scratch.data();
    std::atexit([] { std::filesystem::remove_all(path); });
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    // A fast clock: drawing costs virtual time, which a fuzz run need not sleep off.
    platform::pc::createMachine(100000);
    platform::bios::resetBios();
    platform::dos::setHaltHandler(endRun);
}

void closeScratchFiles() {
    const std::string here = std::filesystem::current_path().string() + "/";
    std::vector<int> open;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.compare(0, here.size(), here) == 0)
            open.push_back(std::atoi(e.path().filename().c_str()));
    }
    for (int fd : open) ::close(fd);
}

void putFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& entry : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(entry.path());
    for (const auto& [name, bytes] : files) {
        std::ofstream out(name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
}

void feedKeys(std::vector<uint16_t> list) {
    keys.assign(list.begin(), list.end());
    dryPolls = 0;
    platform::bios::resetBios();
    platform::pc::setKeyWaitHook(feedKey);
}

}  // namespace fuzzsupport
