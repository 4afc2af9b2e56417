#include "rules/perft.h"

#include <vector>

#include "rules/movegen.h"

namespace kelvra {
namespace {

// One move list per ply, allocated once per run and reused at every node.
struct PerftRun {
  std::uint8_t type;
  bool unique;
  std::vector<TMoveList> lists;

  std::uint64_t Count(const TCellBoard& board, bool black, int depth, std::size_t ply) {
    if (depth == 0) return 1;
    TMoveList& list = lists[ply];
    GenerateCellMoves(board, black, list, type);
    if (unique) removedoublemovesnew(list, board, type);
    // The last ply is counted without making its moves.
    if (depth == 1) return list.size();
    std::uint64_t nodes = 0;
    for (const TMove& m : list) {
      TCellBoard next = board;
      MakeCellMove(m, next, type);
      nodes += Count(next, !black, depth - 1, ply + 1);
    }
    return nodes;
  }
};

}  // namespace

std::uint64_t Perft(const TBoard& board, bool black_to_move, int depth, std::uint8_t type,
                    PerftOptions options) {
  if (!IsValidGameType(type) || depth < 0) return 0;
  PerftRun run{type, options.unique, std::vector<TMoveList>(static_cast<std::size_t>(depth) + 1)};
  return run.Count(BoardToNewBoard(board, type), black_to_move, depth, 0);
}

std::vector<PerftDivideEntry> PerftDivide(const TBoard& board, bool black_to_move, int depth,
                                          std::uint8_t type, PerftOptions options) {
  std::vector<PerftDivideEntry> result;
  if (!IsValidGameType(type) || depth < 1) return result;
  const TCellBoard cells = BoardToNewBoard(board, type);
  TMoveList root;
  GenerateCellMoves(cells, black_to_move, root, type);
  if (options.unique) removedoublemovesnew(root, cells, type);
  PerftRun run{type, options.unique, std::vector<TMoveList>(static_cast<std::size_t>(depth))};
  for (const TMove& m : root) {
    TCellBoard next = cells;
    MakeCellMove(m, next, type);
    PerftDivideEntry entry;
    entry.nodes = run.Count(next, !black_to_move, depth - 1, 0);
    entry.move = m;
    const int used = m.lt ? 2 * m.lt + 1 : 2;
    for (int i = 0; i < used; ++i) {
      auto& v = entry.move.mv[static_cast<std::size_t>(i)];
      v = static_cast<std::uint8_t>(CellToSquare(v, type));
    }
    result.push_back(entry);
  }
  return result;
}

}  // namespace kelvra
