#include "cli/cli_util.h"

#include "cli/registry.h"
#include "game/fen.h"

namespace kelvra::cli {

std::uint8_t TypeArgument(const std::string& text) {
  const auto type = ParseGameType(text);
  if (!type) throw InputError("unknown game type \"" + text + "\" (use 1..12 or a name)");
  return *type;
}

FenPosition PositionArgument(std::uint8_t type, bool has_fen, const std::string& fen_text) {
  if (!has_fen) return {StartPosition(type), false};
  const std::string_view value = FenValue(fen_text);
  if (auto error = CheckFEN(value, type)) throw InputError(*error);
  return ParseFEN(value, type);
}

std::string DbErrorText(const TDbStatus& status) {
  const char* what = "";
  switch (status.code()) {
    case TDbErrc::kOk:
      return {};
    case TDbErrc::kNotOpen:
      what = "Database not opened.";
      break;
    case TDbErrc::kMissing:
      what = "the database files are missing";
      break;
    case TDbErrc::kOpen:
      what = "Cannot open the database.";
      break;
    case TDbErrc::kWrongVersion:
      what = "Wrong database type";
      break;
    case TDbErrc::kOldVersion:
      what = "old version, convert it first";
      break;
    case TDbErrc::kConvertFailed:
      what = "Error converting Database!";
      break;
    case TDbErrc::kShortRead:
      what = "the file ends too early";
      break;
    case TDbErrc::kReadFailed:
      what = "cannot read the database";
      break;
    case TDbErrc::kDamagedBlock:
      what = "the game is damaged";
      break;
    case TDbErrc::kUnsupportedType:
      what = "Unsupported GameType. Please, download new version!";
      break;
    case TDbErrc::kWriteFailed:
      what = "cannot write the database";
      break;
    case TDbErrc::kDiskFull:
      what = "the disk is full";
      break;
    case TDbErrc::kOutOfRange:
      what = "no such game";
      break;
  }
  return status.detail().empty() ? what : std::string(what) + " (" + status.detail() + ")";
}

}  // namespace kelvra::cli
