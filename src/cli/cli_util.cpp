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

}  // namespace kelvra::cli
