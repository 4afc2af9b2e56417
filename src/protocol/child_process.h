#pragma once

// An outside program run as a child process, talking lines over its standard
// input and output. The child gets its own process group (a Ctrl+C at the
// terminal reaches only us; we end it ourselves) and is killed by the system
// when we die; the destructor kills it and reaps it, so no child outlives
// the object.

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// Reads lines from a descriptor with a deadline, keeping what follows the
// line in its buffer. Lines longer than the limit are dropped whole (and
// reported once as such).
class TLineReader {
 public:
  TLineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) {}
  enum class TStatus { Line, Timeout, Closed, TooLong };
  // Waits at most `timeout` for a whole line (without its line end).
  TStatus Read(std::string& line, std::chrono::milliseconds timeout);
  // A line already in the buffer, without waiting.
  bool TakeBuffered(std::string& line);
  void SetFd(int fd) {
    fd_ = fd;
    buffer_.clear();
    dropping_ = false;
  }

 private:
  int fd_;
  std::size_t max_line_;
  std::string buffer_;
  bool dropping_ = false;  // inside a line that was too long
};

class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts argv[0] (a path) with the arguments in `folder` (empty: ours).
  // Returns an empty text on success, else why it failed.
  std::string Start(const std::vector<std::string>& argv, const std::filesystem::path& folder);
  bool Running() const { return pid_ > 0; }

  // Sends one line (a line end is added); false when the child is gone.
  bool WriteLine(std::string_view line);
  TLineReader::TStatus ReadLine(std::string& line, std::chrono::milliseconds timeout);

  // Closes its input and waits up to `grace` for it to end, then kills it;
  // always reaps. Returns how it ended ("exit code 1", "killed by signal 9").
  std::string Stop(std::chrono::milliseconds grace);
  // Kills it at once and reaps it.
  std::string Kill();
  // When the child has ended, reaps it and says how; empty while it runs.
  std::string Ended();

 private:
  std::string Reap(bool wait);
  void CloseSocket();

  pid_t pid_ = -1;
  int fd_ = -1;  // our end of the socket pair that is the child's stdin and stdout
  TLineReader reader_{-1, 64 * 1024};
};

// "exit code N" or "killed by signal N" for a wait status.
std::string WaitStatusText(int status);

}  // namespace kelvra
