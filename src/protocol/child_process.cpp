/*
 * Runs an outside program with one Unix socket pair as both its standard input and output, and
 * reads its output line by line. Start forks and execs, using a close-on-exec pipe that closes
 * empty when exec succeeds or carries the child's errno when it fails. TLineReader buffers the
 * socket's bytes, hands out whole lines and drops overlong ones. The process object passes its
 * descriptor to the reader through SetFd whenever it opens or closes it. Stop, Kill and Ended all
 * finish in Reap, which clears pid_ once waitpid has collected the child.
 */
#include "protocol/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

namespace kelvra {

std::string WaitStatusText(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// With no line end yet and more than max_line_ bytes buffered, the partial line is thrown away and
// dropping_ skips the rest of it up to the next line end.
bool TLineReader::TakeBuffered(std::string& line) {
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) {
      if (buffer_.size() > max_line_) {
        buffer_.clear();
        dropping_ = true;
      }
      return false;
    }
    if (dropping_) {
      // The tail of a line that was too long.
      buffer_.erase(0, end + 1);
      dropping_ = false;
      continue;
    }
    line.assign(buffer_, 0, end);
    buffer_.erase(0, end + 1);
    // A trailing carriage return is removed, so CRLF lines read the same as LF lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
}

TLineReader::TStatus TLineReader::Read(std::string& line, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  bool reported_long = false;
  for (;;) {
    const bool was_dropping = dropping_;
    if (TakeBuffered(line)) return TStatus::Line;
    // TooLong is returned only when this call's TakeBuffered has just started dropping; the next
    // Read goes on skipping the rest silently.
    if (dropping_ && !was_dropping && !reported_long) {
      reported_long = true;
      return TStatus::TooLong;
    }
    if (fd_ < 0) return TStatus::Closed;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return TStatus::Timeout;
    pollfd p{fd_, POLLIN, 0};
    // The wait is capped at 1000 seconds so the value fits poll's int argument.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000 * 1000)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return TStatus::Closed;
    }
    if (r == 0) return TStatus::Timeout;
    char chunk[4096];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return TStatus::Closed;
    }
    if (got == 0) {
      // A last line without its line end still counts.
      if (!buffer_.empty() && !dropping_) {
        line = buffer_;
        buffer_.clear();
        return TStatus::Line;
      }
      return TStatus::Closed;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

TChildProcess::~TChildProcess() {
  Kill();
}

std::string TChildProcess::Start(const std::vector<std::string>& argv,
                                 const std::filesystem::path& folder) {
  // A previous child is killed first, so one object runs at most one child.
  Kill();
  if (argv.empty()) return "no program given";
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return std::string("cannot create a socket pair: ") + std::strerror(errno);
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string dir = folder.string();
  int report[2];  // carries errno of a failed exec back to us
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::string("cannot create a pipe: ") + std::strerror(errno);
  }
  // Taken before fork so the child can tell that we died before its PR_SET_PDEATHSIG took effect.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(report[0]);
    ::close(report[1]);
    return std::string("cannot start a process: ") + std::strerror(e);
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that has already gone would never send the death signal, so the child leaves at
    // once.
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::dup2(fds[1], 0);
    ::dup2(fds[1], 1);
    int e = 0;
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) e = errno;
    if (e == 0) {
      ::execv(args[0], args.data());
      e = errno;
    }
    [[maybe_unused]] const ssize_t w = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(fds[1]);
  ::close(report[1]);
  int e = 0;
  ssize_t got;
  // This read returns 0 bytes once exec succeeds and closes the pipe, or an errno when the child
  // failed to change folder or exec.
  do {
    got = ::read(report[0], &e, sizeof e);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  pid_ = pid;
  fd_ = fds[0];
  reader_.SetFd(fd_);
  // The failed child exits at once after writing, so a blocking reap does not hang.
  if (got == static_cast<ssize_t>(sizeof e)) {
    Reap(true);
    CloseSocket();
    return "cannot start " + argv[0] + ": " + std::strerror(e);
  }
  return {};
}

bool TChildProcess::WriteLine(std::string_view line) {
  if (fd_ < 0) return false;
  std::string text(line);
  text += '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a vanished child into an error instead of a SIGPIPE; the loop resends
    // what a partial send left.
    const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

TLineReader::TStatus TChildProcess::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
  return reader_.Read(line, timeout);
}

void TChildProcess::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reader_.SetFd(-1);
}

// waitpid returns 0 while the child runs (only without wait); an error such as no child left still
// clears pid_ and gives "ended".
std::string TChildProcess::Reap(bool wait) {
  if (pid_ <= 0) return {};
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return {};
  pid_ = -1;
  return r < 0 ? "ended" : WaitStatusText(status);
}

std::string TChildProcess::Ended() {
  return Reap(false);
}

std::string TChildProcess::Stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) {
    CloseSocket();
    return {};
  }
  // Shutting down only the write half gives the child end of input while its output can still be
  // read; the loop below polls every 10 ms.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::string how = Reap(false); !how.empty()) {
      CloseSocket();
      return how;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Kill();
}

// The direct kill also reaches the child if it has not yet made its own group; with no child this
// only closes the socket.
std::string TChildProcess::Kill() {
  if (pid_ > 0) {
    // The whole group: a shell script's own children go too.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
  std::string how = Reap(true);
  CloseSocket();
  return how;
}

}  // namespace kelvra
