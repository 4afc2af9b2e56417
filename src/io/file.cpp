#include "io/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelvra::io {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

Status OpenFile(const fs::path& path, int flags, UniqueFd& fd, int mode) {
  fd.Reset();
  int got;
  do {
    got = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Status::Error(Cause::kOpen, path.native(), errno);
  fd.Reset(got);
  return {};
}

Status ReadAt(int fd, void* data, std::size_t size, std::int64_t offset, std::string_view path) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Error(Cause::kRead, path, errno);
    if (n == 0) return Status::Error(Cause::kEndOfFile, path, 0);
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return {};
}

Status WriteAt(int fd, const void* data, std::size_t size, std::int64_t offset,
               std::string_view path) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // pwrite returns 0 only for a zero-byte request; treat it as a full disk
    // rather than spinning.
    if (n <= 0) return Status::Error(Cause::kWrite, path, n < 0 ? errno : ENOSPC);
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return {};
}

Status FileSize(int fd, std::int64_t& size, std::string_view path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Status::Error(Cause::kRead, path, errno);
  size = st.st_size;
  return {};
}

Status SyncFd(int fd, std::string_view path) {
  if (::fsync(fd) != 0) return Status::Error(Cause::kWrite, path, errno);
  return {};
}

Status SyncFile(const fs::path& path) {
  UniqueFd fd;
  if (Status s = OpenFile(path, O_RDONLY, fd); !s) return s;
  return SyncFd(fd.Get(), path.native());
}

Status ReadFile(const fs::path& path, std::string& bytes, std::size_t limit) {
  bytes.clear();
  UniqueFd fd;
  if (Status s = OpenFile(path, O_RDONLY, fd); !s) return s;
  struct stat st {};
  if (::fstat(fd.Get(), &st) == 0 && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) <= limit)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  // Read to the end, stopping one piece past the limit: the size seen
  // beforehand may not be the size read.
  char piece[1 << 16];
  while (bytes.size() <= limit) {
    const ssize_t n = ::read(fd.Get(), piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      return Status::Error(Cause::kRead, path.native(), errno);
    }
    if (n == 0) return {};
    bytes.append(piece, static_cast<std::size_t>(n));
  }
  bytes.clear();
  return Status::Error(Cause::kTooLarge, path.native(), 0);
}

Status AtomicWriter::Open(const fs::path& path) {
  Discard();
  path_ = path;
  temp_ = path;
  temp_ += ".tmp";
  status_ = {};
  UniqueFd fd;
  status_ = OpenFile(temp_, O_RDWR | O_CREAT | O_TRUNC, fd);
  if (!status_) {
    temp_.clear();  // not ours to remove
    return status_;
  }
  file_ = ::fdopen(fd.Get(), "wb");
  if (!file_) {
    status_ = Status::Error(Cause::kOpen, temp_.native(), errno);
    fd.Reset();
    std::error_code ec;
    fs::remove(temp_, ec);
    return status_;
  }
  fd.Release();
  return status_;
}

Status AtomicWriter::Write(const void* data, std::size_t size) {
  if (!status_ && file_) return status_;
  if (!file_) return status_ ? Status::Error(Cause::kWrite, temp_.native(), EBADF) : status_;
  errno = 0;
  if (size > 0 && std::fwrite(data, 1, size, file_) != size)
    status_ = Status::Error(Cause::kWrite, temp_.native(), errno != 0 ? errno : EIO);
  return status_;
}

Status AtomicWriter::Commit(UniqueFd* keep_open) {
  if (!file_) return status_ ? Status::Error(Cause::kWrite, temp_.native(), EBADF) : status_;
  auto step = [&](bool done) {
    if (!done && status_)
      status_ = Status::Error(Cause::kWrite, temp_.native(), errno != 0 ? errno : EIO);
  };
  errno = 0;
  step(std::fflush(file_) == 0);
  step(::fsync(::fileno(file_)) == 0);
  if (keep_open && status_) {
    keep_open->Reset(::fcntl(::fileno(file_), F_DUPFD_CLOEXEC, 0));
    step(keep_open->IsOpen());
  }
  step(std::fclose(file_) == 0);
  file_ = nullptr;
  if (status_) {
    std::error_code ec;
    fs::rename(temp_, path_, ec);
    if (ec) status_ = Status::Error(Cause::kRename, path_.native(), ec.value());
  }
  const Status result = status_;
  if (!result) {
    if (keep_open) keep_open->Reset();
    Discard();
  }
  temp_.clear();
  return result;
}

void AtomicWriter::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) {
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
  }
}

Status WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  AtomicWriter out;
  if (Status s = out.Open(path); !s) return s;
  if (Status s = out.Write(bytes); !s) return s;
  return out.Commit();
}

}  // namespace kelvra::io
