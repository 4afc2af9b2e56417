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

CLI::Option* AddTypeOption(CLI::App& command, std::string& text, const std::string& help) {
  return command.add_option("--type", text, help);
}

CLI::Option* AddFenOption(CLI::App& command, std::string& text, const std::string& help) {
  return command.add_option("--fen", text, help);
}

CLI::Option* AddHomeOption(CLI::App& command, std::string& home, const std::string& holding) {
  return command.add_option("--home", home,
                            "Program folder" + (holding.empty() ? "" : " holding " + holding) +
                                " (default $KELVRA_HOME, else the program's own folder)");
}

CLI::Option* AddThreadsOption(CLI::App& command, int& threads, int max, const std::string& what) {
  return command
      .add_option("--threads", threads, what + " (default " + std::to_string(threads) + ")")
      ->check(CLI::Range(1, max));
}

CLI::Option* AddHashOption(CLI::App& command, int& megabytes) {
  return command
      .add_option("--hash", megabytes,
                  "Transposition table in MB (default " + std::to_string(megabytes) + ")")
      ->check(CLI::Range(1, 65536));
}

}  // namespace kelvra::cli
