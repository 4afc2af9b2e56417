#pragma once

// The outcome of a file operation as a value: what failed, on which file,
// and why (the system's error number and its text). Callers decide how to
// tell the user; nothing here prints or throws.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvra::io {

enum class Cause {
  kNone,       // no error
  kOpen,       // the file could not be opened or created
  kRead,       // a read failed
  kEndOfFile,  // the file ended before the bytes asked for
  kWrite,      // a write (or flush to the disk) failed
  kNoSpace,    // a write failed because the disk or quota is full
  kRename,     // the finished file could not replace the old one
  kTooLarge,   // the file is larger than the reader accepts
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  // `code` is the errno of the failed call (0 where there is none, as for
  // an unexpected end of file); a write that failed with ENOSPC or EDQUOT
  // becomes kNoSpace.
  static Status Error(Cause cause, std::string_view path, int code);

  bool ok() const { return cause_ == Cause::kNone; }
  explicit operator bool() const { return ok(); }
  Cause cause() const { return cause_; }
  int code() const { return code_; }
  const std::string& path() const { return path_; }
  // "cannot write base.ksm: No space left on device"; empty when ok.
  std::string Message() const;

 private:
  Cause cause_ = Cause::kNone;
  int code_ = 0;
  std::string path_;
};

}  // namespace kelvra::io
