#pragma once

// Locks of slice pairs in a database folder that several processes, possibly
// on several machines, write at once. A lock is a file created with
// O_CREAT|O_EXCL that names its holder ("host pid"); the holder refreshes its
// time stamp while it works, so that a lock whose holder died can be told
// from a lock that is in use: on this host a lock of a process that no longer
// runs is stale, on any host a lock not refreshed for the stale time is.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kelvra {

struct TLockHolder {
  std::string host;
  long pid = 0;
  std::string Text() const { return host + " pid " + std::to_string(pid); }
};

// This process as a lock names it.
TLockHolder ThisLockHolder();

enum class TLockProbe {
  Free,   // no lock file
  Stale,  // a lock whose holder is gone (dead local pid, or not refreshed)
  Held,   // a live holder
};

// Looks at a lock file without touching it; `holder` gets what it names.
TLockProbe ProbeLock(const std::filesystem::path& path, std::chrono::seconds stale,
                     TLockHolder& holder);

class TFileLock {
 public:
  TFileLock() = default;
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock() { Release(); }

  // One attempt: removes a stale lock (`removed_stale` names its holder) and
  // creates the lock file exclusively. False when another live holder has it
  // (named in `holder`) or the file cannot be created (`error`).
  bool TryTake(const std::filesystem::path& path, std::chrono::seconds stale, TLockHolder& holder,
               std::string& removed_stale, std::string& error);
  // Removes the lock file when this object holds it.
  void Release();
  bool Held() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
  std::jthread heartbeat_;
};

}  // namespace kelvra
