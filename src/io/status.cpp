#include "io/status.h"

#include <cerrno>
#include <cstring>

namespace kelvra::io {

Status Status::Error(Cause cause, std::string_view path, int code) {
  Status s;
  s.cause_ = cause == Cause::kWrite && (code == ENOSPC || code == EDQUOT) ? Cause::kNoSpace : cause;
  s.code_ = code;
  s.path_ = path;
  return s;
}

std::string Status::Message() const {
  const char* what = "";
  switch (cause_) {
    case Cause::kNone:
      return {};
    case Cause::kOpen:
      what = "cannot open ";
      break;
    case Cause::kRead:
    case Cause::kEndOfFile:
      what = "cannot read ";
      break;
    case Cause::kWrite:
    case Cause::kNoSpace:
      what = "cannot write ";
      break;
    case Cause::kRename:
      what = "cannot replace ";
      break;
    case Cause::kTooLarge:
      what = "too large: ";
      break;
  }
  std::string text = what + path_;
  if (cause_ == Cause::kEndOfFile)
    text += ": the file ends early";
  else if (code_ != 0)
    text += std::string(": ") + std::strerror(code_);
  return text;
}

}  // namespace kelvra::io
