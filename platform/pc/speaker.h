// The PC speaker: a tone of some frequency, on or off. The window front-end plays
// it; headless and muted machines only keep its state.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::pc {

void sound(uint32_t hz);
void nosound();

struct ToneEvent {
    uint32_t hz;  // 0 for nosound
    uint64_t virtualNs;
};
// Every sound and nosound of this process, in order, for tests.
const std::vector<ToneEvent>& toneLog();
void clearToneLog();

}  // namespace platform::pc
