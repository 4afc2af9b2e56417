#include "cli/cli_util.h"

#include "cli/registry.h"
#include "game/fen.h"

namespace kelvra::cli {

std::uint8_t TypeArgument(const std::string& text) {
  const auto type = ParseGameType(text);
  if (!type) throw InputError("unknown game type \"" + text + "\" (use 1..12 or a name)");
  return *type;
}

TPositionArgument PositionArgument(std::uint8_t type, bool has_fen, const std::string& fen_text) {
  TPositionArgument pos;
  if (!has_fen) {
    pos.board = StartPosition(type);
    return pos;
  }
  const std::string_view value = FenValue(fen_text);
  if (auto error = CheckFEN(value, type)) throw InputError(*error);
  const FenPosition parsed = ParseFEN(value, type);
  pos.board = parsed.board;
  pos.black_to_move = parsed.black_to_move;
  return pos;
}

}  // namespace kelvra::cli
