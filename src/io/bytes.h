#pragma once

// Little-endian fields of stored records, and a bounds-checked reader of a
// byte block read from outside.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvra::io {

// The unsigned value of `bytes` (1..8) little-endian bytes at `p`.
inline std::uint64_t GetLE(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline std::uint16_t GetLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(GetLE(p, 2));
}
inline std::uint32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(GetLE(p, 4));
}
inline std::uint64_t GetLE64(const std::uint8_t* p) {
  return GetLE(p, 8);
}

inline void PutLE(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
  PutLE(p, v, 2);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  PutLE(p, v, 4);
}
inline void AppendLE64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Reads fields front to back; a read past the end sets Failed() for good
// and yields zeros, so a decoder checks once at the end.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Failed() const { return failed_; }
  std::size_t Left() const { return size_ - pos_; }
  std::uint8_t U8() { return Take(1) ? data_[pos_ - 1] : 0; }
  // A big-endian value of `bytes` (1..4) bytes.
  std::uint32_t Big(int bytes) {
    if (!Take(static_cast<std::size_t>(bytes))) return 0;
    std::uint32_t v = 0;
    for (int i = bytes; i > 0; --i) v = (v << 8) | data_[pos_ - static_cast<std::size_t>(i)];
    return v;
  }
  // A little-endian value of `bytes` (1..8) bytes.
  std::uint64_t Little(int bytes) {
    if (!Take(static_cast<std::size_t>(bytes))) return 0;
    return GetLE(data_ + pos_ - static_cast<std::size_t>(bytes), bytes);
  }
  bool Bytes(void* dst, std::size_t n) {
    if (!Take(n)) return false;
    std::memcpy(dst, data_ + pos_ - n, n);
    return true;
  }
  // A text behind its two-byte big-endian length into `out`; false (and
  // `out` unchanged) when the block ends first.
  bool PrefixedText(std::string& out) {
    const std::size_t n = Big(2);
    return !failed_ && Text(out, n);
  }
  // `n` bytes as a text into `out`; false (and `out` unchanged) when fewer
  // are left.
  bool Text(std::string& out, std::size_t n) {
    if (!Take(n)) return false;
    out.assign(reinterpret_cast<const char*>(data_ + pos_ - n), n);
    return true;
  }

 private:
  bool Take(std::size_t n) {
    if (failed_ || n > size_ - pos_) {
      failed_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace kelvra::io
