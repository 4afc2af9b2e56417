#include "play/book_moves.h"

namespace kelvra {

int BookCandidates(const TOpenMoves& list, int level) {
  const auto& m = list.moves;
  if (m.empty()) return 0;
  switch (level) {
    case 0:
      return m[0].col >= 2 ? 1 : 0;
    case 1: {
      int c = 0;
      while (c < static_cast<int>(m.size()) && m[static_cast<std::size_t>(c)].col == 3) ++c;
      return c == 0 && m[0].col == 2 ? 1 : c;
    }
    default: {
      int c = 0;
      while (c < static_cast<int>(m.size()) && m[static_cast<std::size_t>(c)].col >= 2) ++c;
      return c;
    }
  }
}

int CurrentPly(const TGame& game) {
  return game.Header.NumerationFrom + 1 + HalfMovesTo(game, game.CurMovPos) +
         (game.Header.FirstMove == black ? 1 : 0);
}

TBookHook MakeBookHook(const TBook& book, const TBookSettings& settings, std::uint32_t seed,
                       TOpenMoves* shown) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [&book, settings, rng, shown](const TGame& game,
                                       const TMoveList& legal) -> std::optional<int> {
    if (!book.IsOpen()) return std::nullopt;
    if (CountPieces(game.CurBoard).All < settings.min_pieces) return std::nullopt;
    if (settings.max_moves < CurrentPly(game) / 2) return std::nullopt;
    TOpenMoves list;
    book.Lookup(game.Header.TypeOfGame, list, game.CurBoard, game.SideToMove);
    if (shown) *shown = list;
    const int c = BookCandidates(list, settings.level);
    if (c == 0) return std::nullopt;
    const int e = std::uniform_int_distribution<int>(1, c)(*rng);
    const int num = list.moves[static_cast<std::size_t>(e - 1)].num;
    // The book numbers the moves of the same duplicate-free list the engine
    // plays from; a list of another length means the two disagree.
    if (num >= static_cast<int>(legal.size())) return std::nullopt;
    return num + 1;
  };
}

}  // namespace kelvra
