#pragma once
// One message on the speech-window channel, from the capture pipeline to
// speech recognition's intake thread.

#include <cstdint>
#include <vector>

namespace rara::capture {

struct SpeechWindow {
    std::vector<float> samples;  // 16 kHz mono, moved along, never copied
    std::uint64_t start_ms = 0;  // meeting time
    std::uint64_t end_ms = 0;    // meeting time
    bool remote = false;         // the system-audio side carried more energy
};

}  // namespace rara::capture
