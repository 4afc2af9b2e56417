#pragma once

// File helpers for every library: descriptors that close themselves, whole
// pread/pwrite transfers, whole-file reading, and writing a file so that a
// crash or a full disk never destroys what was there before (the bytes go to
// "<path>.tmp", are flushed to the disk, and only then replace the file).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "io/status.h"

namespace kelvra::io {

// An open file descriptor, closed when the object goes away.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added; `fd` is reset first.
Status OpenFile(const std::filesystem::path& path, int flags, UniqueFd& fd, int mode = 0644);

// Reads or writes exactly `size` bytes at `offset`, retrying after signals
// and short transfers. A read that meets the end of the file fails with
// Cause::kEndOfFile. `name` only names the file in the error (a view, so
// that the hot read paths build no path object).
Status ReadAt(int fd, void* data, std::size_t size, std::int64_t offset, std::string_view name);
Status WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset,
               std::string_view name);
Status FileSize(int fd, std::int64_t& size, std::string_view name);
// fsync(2) of an open descriptor, and of a file by name.
Status SyncFd(int fd, std::string_view name);
Status SyncFile(const std::filesystem::path& path);

// Reads the whole file into `bytes`; Cause::kTooLarge (and `bytes` empty)
// when it holds more than `limit` bytes.
Status ReadFile(const std::filesystem::path& path, std::string& bytes,
                std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes a file through "<path>.tmp": Open, Write as often as needed, then
// Commit flushes the bytes to the disk and renames the temporary file over
// `path`. Every failure removes the temporary file and leaves `path` as it
// was; so does destroying the writer without a Commit. After the first
// failed Write, later Writes do nothing and Commit returns that failure.
class AtomicWriter {
 public:
  AtomicWriter() = default;
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  ~AtomicWriter() { Discard(); }

  Status Open(const std::filesystem::path& path);
  Status Write(const void* data, std::size_t size);
  Status Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // `keep_open` (when given) receives a read-write descriptor of the new
  // file, so a caller that works on the file never finds it missing.
  Status Commit(UniqueFd* keep_open = nullptr);
  // Removes the temporary file; the target stays as it was.
  void Discard();
  const std::filesystem::path& TempPath() const { return temp_; }

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_, temp_;
  Status status_;
};

// The whole file in one go through an AtomicWriter.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kelvra::io
