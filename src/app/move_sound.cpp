#include "app/move_sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvra {

namespace {

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<std::uint8_t> MoveSoundWave() {
  // A piece set down on a wooden board: two damped partials with a fast
  // attack and a decay of about 60 ms, 90 ms in all.
  constexpr int kSamples = kMoveSoundRate * 90 / 1000;
  constexpr double kPi = std::numbers::pi;
  std::vector<std::int16_t> samples(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kMoveSoundRate;
    const double attack = std::min(1.0, t / 0.002);
    const double body = std::sin(2 * kPi * 820 * t) * std::exp(-t / 0.018);
    const double knock = 0.5 * std::sin(2 * kPi * 1930 * t) * std::exp(-t / 0.006);
    const double v = 0.55 * attack * (body + knock);
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v * 32767.0));
  }

  const std::uint32_t data_bytes = kSamples * 2;
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  PutTag(out, "RIFF");
  PutLe(out, 36 + data_bytes, 4);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutLe(out, 16, 4);                  // chunk size
  PutLe(out, 1, 2);                   // PCM
  PutLe(out, 1, 2);                   // mono
  PutLe(out, kMoveSoundRate, 4);      // sample rate
  PutLe(out, kMoveSoundRate * 2, 4);  // bytes per second
  PutLe(out, 2, 2);                   // block align
  PutLe(out, 16, 2);                  // bits per sample
  PutTag(out, "data");
  PutLe(out, data_bytes, 4);
  for (std::int16_t s : samples) PutLe(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

}  // namespace kelvra
