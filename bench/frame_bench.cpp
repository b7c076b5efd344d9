// Time to turn the machine's screen into pixels: a 640 x 480 graphics frame of
// random planes, and an 80 x 25 text frame. The window redraws at most 60 times a
// second, so a frame must take well under a millisecond.
#include <chrono>
#include <cstdio>
#include <random>

#include "platform/host/render.h"
#include "platform/pc/adapter.h"
#include "tests/support/testsupport.h"

namespace {

double averageMicros(int frames) {
    platform::host::Frame f;
    platform::host::renderFrame(platform::pc::machine(), f);  // warm up, size the frame
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) platform::host::renderFrame(platform::pc::machine(), f);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / frames;
}

}  // namespace

int main() {
    testsupport::useHeadlessMachine(1);
    std::mt19937 random(7);
    platform::pc::setVideoMode(0x12);
    for (auto& plane : platform::pc::machine().vga.planes)
        for (auto& b : plane) b = uint8_t(random());
    double graphics = averageMicros(500);
    platform::pc::setVideoMode(0x03);
    for (auto& b : platform::pc::machine().text) b = uint8_t(random());
    double text = averageMicros(500);
    std::printf("renderFrame 640x480 graphics: %.1f us per frame (target under 1000 us)\n",
                graphics);
    std::printf("renderFrame 720x400 text:     %.1f us per frame\n", text);
    return graphics < 1000 ? 0 : 1;
}
