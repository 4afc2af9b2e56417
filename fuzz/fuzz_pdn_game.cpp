// One PDN game given as tag lines and move text: reading keeps only legal
// moves whatever the text, and the game can be written out again.

#include <cstdlib>

#include "fuzz_util.h"
#include "game/pdn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  if (size == 0) return 0;
  const auto type = static_cast<std::uint8_t>(data[0] % kGameTypeCount + 1);
  std::string_view text = fuzz::AsText(data + 1, size - 1);
  TPdnGameText game_text;
  // Leading lines that start with "[" are tags, the rest is move text.
  while (!text.empty() && text.front() == '[') {
    const auto end = text.find('\n');
    game_text.tags.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  game_text.moves = std::string(text);
  TGame game;
  ReadPDNGame(game_text, type, game);
  // Every move read was matched against the legal moves of its position.
  if (ValidateMoveTree(game, true)) std::abort();
  (void)ExportGamePDN(game);
  return 0;
}
