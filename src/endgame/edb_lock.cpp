#include "endgame/edb_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace kelvra {

namespace fs = std::filesystem;

TLockHolder ThisLockHolder() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) std::strcpy(name, "localhost");
  return {name, static_cast<long>(::getpid())};
}

namespace {

// The lock's content; false when it is empty or malformed (a holder that
// has just created it and not written it yet, or a damaged file).
bool ReadHolder(const fs::path& path, TLockHolder& holder) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  std::istringstream fields(line);
  return static_cast<bool>(fields >> holder.host >> holder.pid) && holder.pid > 0;
}

bool ProcessRuns(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

TLockProbe ProbeLock(const fs::path& path, std::chrono::seconds stale, TLockHolder& holder) {
  holder = {};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? TLockProbe::Free : TLockProbe::Held;
  const bool known = ReadHolder(path, holder);
  if (known && holder.host == ThisLockHolder().host) {
    return ProcessRuns(holder.pid) ? TLockProbe::Held : TLockProbe::Stale;
  }
  const auto age =
      std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  return age > stale ? TLockProbe::Stale : TLockProbe::Held;
}

bool TFileLock::TryTake(const fs::path& path, std::chrono::seconds stale, TLockHolder& holder,
                        std::string& removed_stale, std::string& error) {
  Release();
  removed_stale.clear();
  error.clear();
  const TLockHolder me = ThisLockHolder();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const std::string text = me.host + " " + std::to_string(me.pid) + "\n";
      const bool written =
          ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::fsync(fd);
      ::close(fd);
      if (!written) {
        error = "Cannot write the lock " + path.string();
        ::unlink(path.c_str());
        return false;
      }
      path_ = path;
      holder = me;
      // Refresh the time stamp well within the stale time, so that other
      // hosts see the lock in use.
      const auto every = std::max<std::chrono::seconds>(std::chrono::seconds(1), stale / 4);
      heartbeat_ = std::jthread([p = path_, every](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        while (!cv.wait_for(lock, stop, every, [] { return false; }) && !stop.stop_requested())
          ::utimensat(AT_FDCWD, p.c_str(), nullptr, 0);
      });
      return true;
    }
    if (errno != EEXIST) {
      error = "Cannot create the lock " + path.string() + ": " + std::strerror(errno);
      return false;
    }
    if (ProbeLock(path, stale, holder) != TLockProbe::Stale || attempt > 0) return false;
    // The holder is gone: its lock goes, and the next attempt takes it.
    removed_stale = holder.host.empty() ? std::string("an unnamed holder") : holder.Text();
    ::unlink(path.c_str());
  }
  return false;
}

void TFileLock::Release() {
  if (path_.empty()) return;
  heartbeat_ = {};  // stops and joins the refresher
  std::error_code ec;
  fs::remove(path_, ec);
  path_.clear();
}

}  // namespace kelvra
