#pragma once

// The move sound: a short wooden "tock" made at run time as a WAVE file in
// memory (16-bit mono PCM), so the program ships no sound file and the window
// can hand the bytes to whatever plays sound on the platform.

#include <cstdint>
#include <vector>

namespace kelvra {

inline constexpr int kMoveSoundRate = 22050;  // samples per second

// The whole WAVE file: RIFF header, "fmt " chunk, "data" chunk.
std::vector<std::uint8_t> MoveSoundWave();

}  // namespace kelvra
