#include "endgame/edb_file.h"

#include "io/bytes.h"
#include "io/file.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>

namespace kelvra {

namespace fs = std::filesystem;

fs::path EdbRoot(const std::string& ed_path, const fs::path& program_folder) {
  if (!ed_path.empty()) return fs::path(ed_path);
  return ChildNoCase(program_folder.empty() ? fs::path(".") : program_folder, "ED");
}

fs::path ChildNoCase(const fs::path& dir, std::string_view name) {
  const fs::path exact = dir / std::string(name);
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  auto same = [&](const std::string& other) {
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (same(it->path().filename().string())) return it->path();
  return exact;
}

fs::path EdbKindFolder(const fs::path& root, std::uint8_t type, TEdbKind kind,
                       std::string_view sub) {
  const std::string_view name = IsValidGameType(type) ? GameTypeName[type] : "";
  fs::path p = ChildNoCase(ChildNoCase(root, name), KindFolderName(kind));
  if (!sub.empty()) p = ChildNoCase(p, sub);
  return p;
}

fs::path EdbFilePath(const fs::path& root, std::uint8_t type, TEdbKind kind, const TSlice& slice,
                     std::string_view sub) {
  return EdbKindFolder(root, type, kind, sub) / SliceFileName(slice);
}

// --- WDL run-length coding -------------------------------------------------

void TWdlWriter::Symbol(int s) {
  byte_ |= static_cast<std::uint8_t>((s & 3) << (2 * used_));
  if (++used_ == 4) Flush();
}

void TWdlWriter::Flush() {
  if (used_ == 0) return;
  out_.push_back(byte_);
  byte_ = 0;
  used_ = 0;
}

void TWdlWriter::Run(std::uint64_t length, int value) {
  while (length > 0) {
    const std::uint64_t n = std::min<std::uint64_t>(length, 4184);
    length -= n;
    if (n <= 4) {
      for (std::uint64_t i = 0; i < n; ++i) Symbol(value);
      continue;
    }
    Symbol(3);
    if (n <= 8) {
      Symbol(0);
      Symbol(static_cast<int>(n - 5));
    } else if (n <= 24) {
      const int x = static_cast<int>(n - 9);
      Symbol(1);
      Symbol(x >> 2);
      Symbol(x);
    } else if (n <= 88) {
      const int x = static_cast<int>(n - 25);
      Symbol(2);
      Symbol(x >> 4);
      Symbol(x >> 2);
      Symbol(x);
    } else {
      const int x = static_cast<int>(n - 89);
      Symbol(3);
      for (int shift = 10; shift >= 0; shift -= 2) Symbol(x >> shift);
    }
    Symbol(value);
  }
}

std::vector<std::uint8_t> EncodeWdlBlock(const std::uint8_t* values, std::size_t n) {
  std::vector<std::uint8_t> out;
  TWdlWriter writer(out);
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    while (j < n && values[j] == values[i]) ++j;
    writer.Run(j - i, values[i]);
    i = j;
  }
  writer.Flush();
  return out;
}

bool DecodeWdl(const std::uint8_t* block, std::size_t length, std::uint32_t k, int& value) {
  const std::size_t symbols = length * 4;
  std::size_t at = 0;
  auto next = [&](int& s) {
    if (at >= symbols) return false;
    s = (block[at >> 2] >> (2 * (at & 3))) & 3;
    ++at;
    return true;
  };
  std::uint64_t count = 0;
  for (;;) {
    int s;
    if (!next(s)) return false;
    std::uint64_t run = 1;
    if (s == 3) {
      int t;
      if (!next(t)) return false;
      static constexpr int kDigits[4] = {1, 2, 3, 6};
      static constexpr int kBase[4] = {5, 9, 25, 89};
      std::uint64_t x = 0;
      for (int d = 0; d < kDigits[t]; ++d) {
        int a;
        if (!next(a)) return false;
        x = x * 4 + static_cast<std::uint64_t>(a);
      }
      run = x + static_cast<std::uint64_t>(kBase[t]);
      if (!next(s) || s == 3) return false;
    }
    count += run;
    if (count > k) {
      value = s;
      return true;
    }
  }
}

// --- MTW blocks --------------------------------------------------------------

bool DeflateBlock(const std::uint8_t* values, std::size_t n, std::vector<std::uint8_t>& out) {
  uLongf size = compressBound(static_cast<uLong>(n));
  out.resize(size);
  if (compress2(out.data(), &size, values, static_cast<uLong>(n), 9) != Z_OK) return false;
  out.resize(size);
  return true;
}

bool InflateBlock(const std::uint8_t* block, std::size_t length, std::uint8_t* out,
                  std::size_t expected) {
  if (length == 0 || length > std::numeric_limits<uInt>::max()) return false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(block);
  zs.avail_in = static_cast<uInt>(length);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(expected);
  const int rc = inflate(&zs, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && zs.total_out == expected;
  inflateEnd(&zs);
  return ok;
}

// --- Whole files -------------------------------------------------------------

TEdbReadError ReadEdbFile(const fs::path& path, TEdbKind kind, std::uint64_t positions,
                          TEdbFileData& file) {
  file = {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return TEdbReadError::Missing;
  std::error_code ec;
  const std::uintmax_t file_size = fs::file_size(path, ec);
  if (ec || file_size < 16) return TEdbReadError::Bad;
  unsigned char header[16];
  if (!in.read(reinterpret_cast<char*>(header), 16)) return TEdbReadError::Bad;
  const std::uint64_t I = io::GetLE64(header), D = io::GetLE64(header + 8);
  const std::uint64_t per_block = BlockPositions(kind);
  const std::uint64_t blocks = (positions + per_block - 1) / per_block;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (positions == 0 || I != 4 * blocks || I > kMax || D > kMax) return TEdbReadError::Bad;
  if (file_size != 16 + I + D) return TEdbReadError::Bad;
  file.index.resize(blocks);
  file.data.resize(D);
  for (std::uint64_t b = 0; b < blocks; ++b) {
    unsigned char v[4];
    if (!in.read(reinterpret_cast<char*>(v), 4)) return TEdbReadError::Bad;
    file.index[b] = static_cast<std::int32_t>(io::GetLE32(v));
  }
  if (D > 0 && !in.read(reinterpret_cast<char*>(file.data.data()), static_cast<std::streamsize>(D)))
    return TEdbReadError::Bad;
  // Offsets: the first 0, never decreasing, never past the data; every block
  // but possibly a WDL block of nothing but padding has at least one byte.
  std::int64_t previous = 0;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const std::int64_t at = file.index[b];
    if ((b == 0 && at != 0) || at < previous || at > static_cast<std::int64_t>(D))
      return TEdbReadError::Bad;
    previous = at;
  }
  return TEdbReadError::None;
}

bool BlockBounds(const TEdbFileData& file, std::uint64_t b, std::size_t& start,
                 std::size_t& length) {
  if (b >= file.index.size()) return false;
  const std::size_t from = static_cast<std::size_t>(file.index[b]);
  const std::size_t to =
      b + 1 < file.index.size() ? static_cast<std::size_t>(file.index[b + 1]) : file.data.size();
  if (from > to || to > file.data.size()) return false;
  start = from;
  length = to - from;
  return true;
}

bool WriteEdbFile(const fs::path& path, const std::vector<std::int32_t>& index,
                  const std::vector<std::uint8_t>& data, std::string* error) {
  std::string bytes;
  bytes.reserve(16 + 4 * index.size() + data.size());
  io::AppendLE64(bytes, 4 * static_cast<std::uint64_t>(index.size()));
  io::AppendLE64(bytes, data.size());
  for (std::int32_t v : index)
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i)));
  bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
  const io::Status written = io::WriteFileAtomic(path, bytes);
  if (!written && error) *error = written.Message();
  return written.ok();
}

}  // namespace kelvra
