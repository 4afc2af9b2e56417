/*
 * Stores each slice's working array on disk and keeps the loaded arrays in memory. A working file
 * holds either an 8-byte little-endian length followed by one level-9 zlib stream, or the raw
 * bytes when the array is larger than the raw threshold. The loader picks the format from the
 * expected size, so saving and loading must agree on that threshold. TArrayStore::Get loads a file
 * once, sized by ArrayBytes, and caches it by signature under a mutex while counting the bytes it
 * holds. Put and ReleaseAbove keep that count in step. FillFreeMtw and FillFreeWdl overwrite free
 * entries in place.
 */
#include "endgame/edb_work.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <system_error>

#include "endgame/edb_file.h"
#include "io/bytes.h"
#include "io/file.h"

namespace kelvra {

namespace fs = std::filesystem;

namespace {

// Arrays above this size are written with no header and no compression; LoadWorkingFile makes the
// same test on the expected size.
constexpr std::uint64_t kRawAbove = 2000000000ull;
// Chunk size for zlib's input and output buffers, well within uInt.
constexpr std::size_t kChunk = 1 << 20;

}  // namespace

bool SaveWorkingFile(const fs::path& path, const std::vector<std::uint8_t>& data,
                     std::string& error) {
  io::AtomicWriter out;
  io::Status status = out.Open(path);
  if (status && data.size() > kRawAbove) {
    status = out.Write(data.data(), data.size());
  } else if (status) {
    std::uint8_t header[8];
    io::PutLE(header, data.size(), 8);
    status = out.Write(header, 8);
    z_stream zs{};
    if (deflateInit(&zs, 9) != Z_OK) {
      error = "Cannot compress " + path.string();
      return false;
    }
    std::vector<unsigned char> buffer(kChunk);
    std::uint64_t at = 0;
    int rc = Z_OK;
    do {
      // New input is handed over only once zlib has used up the last chunk. For 2.5 MiB the chunks
      // are 1, 1 and 0.5 MiB, and Z_FINISH starts with the third chunk.
      if (zs.avail_in == 0 && at < data.size()) {
        const std::uint64_t n = std::min<std::uint64_t>(kChunk, data.size() - at);
        zs.next_in = const_cast<Bytef*>(data.data() + at);
        zs.avail_in = static_cast<uInt>(n);
        at += n;
      }
      zs.next_out = buffer.data();
      zs.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&zs, at == data.size() ? Z_FINISH : Z_NO_FLUSH);
      // Whatever deflate produced is written on every round, including the tail after
      // Z_STREAM_END.
      status = out.Write(buffer.data(), buffer.size() - zs.avail_out);
    } while (rc != Z_STREAM_END && rc != Z_STREAM_ERROR && status);
    // Reached on each path out of the loop, so the stream's memory is freed even when a write
    // failed.
    deflateEnd(&zs);
    if (status && rc != Z_STREAM_END) {
      error = "Cannot compress " + path.string();
      return false;
    }
  }
  if (status) status = out.Commit();
  if (!status) error = status.Message();
  return status.ok();
}

bool LoadWorkingFile(const fs::path& path, std::uint64_t bytes, std::vector<std::uint8_t>& data,
                     std::string& error) {
  std::error_code ec;
  // With an error_code, exists does not throw; an error counts as missing.
  if (!fs::exists(path, ec)) {
    error = "Needed file " + path.string() + " does not exists!";
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || size == 0 || !in) {
    error = "Error loading " + path.string() + " sz=" + std::to_string(ec ? 0 : size);
    return false;
  }
  try {
    // Allocation failure becomes an error message rather than an exception.
    data.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    error = "Error loading " + path.string() + " arrsz=" + std::to_string(bytes);
    return false;
  }
  if (bytes > kRawAbove) {
    // A raw file must be exactly the array's size.
    if (size != bytes ||
        !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(bytes))) {
      error = "Error loading " + path.string();
      return false;
    }
    return true;
  }
  unsigned char header[8];
  std::uint64_t length = 0;
  if (!in.read(reinterpret_cast<char*>(header), 8)) {
    error = "Error loading " + path.string() + " sz=" + std::to_string(size);
    return false;
  }
  length = io::GetLE64(header);
  // A stored length that differs from the slice's expected size is rejected before any inflating.
  if (length != bytes) {
    error = "Error loading " + path.string();
    return false;
  }
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    error = "Error loading " + path.string() + " getmem=" + std::to_string(size);
    return false;
  }
  std::vector<unsigned char> buffer(kChunk);
  std::uint64_t at = 0;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0) {
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
      const std::streamsize got = in.gcount();
      // The file ended before zlib saw the end of the stream.
      if (got <= 0) {
        rc = Z_DATA_ERROR;  // the stream ends too early
        break;
      }
      zs.next_in = buffer.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    // The output window is capped at 1 GiB, so 1.5e9 bytes are filled as 1073741824 and then the
    // remainder.
    const std::uint64_t room = std::min<std::uint64_t>(bytes - at, 1u << 30);
    zs.next_out = data.data() + at;
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    at += room - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR) {
      // With input left over, this happens once the window is empty (at == bytes) but the stream
      // continues.
      if (zs.avail_in > 0) break;  // more data than the array holds
      continue;                    // needs more input
    }
    if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  // Both checks are needed: a stream can end early, leaving part of the array zero.
  if (rc != Z_STREAM_END || at != bytes) {
    error = "Error loading " + path.string();
    return false;
  }
  return true;
}

const TArray* TArrayStore::Get(std::int32_t signature, std::string& error) {
  // The lock is held for the whole load, so a second caller waits and then finds the array cached.
  std::lock_guard lock(mutex_);
  if (auto it = arrays_.find(signature); it != arrays_.end()) return it->second.get();
  auto array = std::make_shared<TArray>();
  array->mtw = mtw_;
  if (!MakeSliceShape(*men_, SliceOfSignature(signature), array->shape)) {
    error = "No slice " + std::to_string(signature);
    return nullptr;
  }
  const fs::path path =
      EdbFilePath(root_, type_, mtw_ ? TEdbKind::Mtw : TEdbKind::Wdl, array->shape.slice, "GEN");
  std::error_code ec;
  // The callback runs once when the file is absent; the load below follows whatever it returns.
  if (on_missing_ && !fs::exists(path, ec)) on_missing_(array->shape.slice);
  // On failure nothing is cached and the new array is freed.
  if (!LoadWorkingFile(path, ArrayBytes(array->shape, mtw_), array->data, error)) return nullptr;
  bytes_ += array->data.size();
  const TArray* result = array.get();
  // The returned pointer stays valid until Put replaces this entry or ReleaseAbove clears the map.
  arrays_[signature] = std::move(array);
  return result;
}

void TArrayStore::Put(std::shared_ptr<TArray> array) {
  std::lock_guard lock(mutex_);
  auto& slot = arrays_[array->shape.signature];
  // Replacing an entry first removes the old array's size from the count.
  if (slot) bytes_ -= slot->data.size();
  bytes_ += array->data.size();
  slot = std::move(array);
}

void TArrayStore::ReleaseAbove(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes_ <= bytes) return;
  // Release is all or nothing: any excess drops every array.
  arrays_.clear();
  bytes_ = 0;
}

// MTW: free bytes take the most frequent other value (the lowest of equals).
void FillFreeMtw(std::vector<std::uint8_t>& block) {
  std::uint32_t freq[256] = {};
  for (std::uint8_t v : block) ++freq[v];
  int best = 0;
  // Value 255 is skipped, and a strict > keeps the lowest of equal counts, e.g. counts 5, 5 for 0,
  // 1 give 0.
  for (int v = 1; v < 255; ++v)
    if (freq[v] > freq[best]) best = v;
  for (std::uint8_t& v : block)
    if (v == 255) v = static_cast<std::uint8_t>(best);
}

// WDL: a run of free entries takes the value before it when the run of
// equal values before it is at least as long as the one after it, else the
// value after it; at the end of the block, the value before it.
void FillFreeWdl(std::vector<std::uint8_t>& v) {
  const std::size_t n = v.size();
  std::size_t i = 0;
  while (i < n) {
    if (v[i] != 3) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && v[j] == 3) ++j;
    // A run at the start has before 0 with length 0, so it takes the value after it if there is
    // one.
    const std::uint8_t before = i > 0 ? v[i - 1] : 0;
    std::size_t before_len = 0;
    while (before_len < i && v[i - 1 - before_len] == before) ++before_len;
    std::uint8_t fill = before;
    if (j < n) {
      const std::uint8_t after = v[j];
      std::size_t after_len = 0;
      while (j + after_len < n && v[j + after_len] == after) ++after_len;
      // Ties keep the value before. In 1 1 3 3 2, the before-run has length 2 and the after-run
      // length 1, so the 3s become 1.
      if (before_len < after_len) fill = after;
    }
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(i),
              v.begin() + static_cast<std::ptrdiff_t>(j), fill);
    i = j;
  }
}

}  // namespace kelvra
