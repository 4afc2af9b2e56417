#pragma once

// Legal move generation on the cell board for all twelve types, making moves
// and removing captures that lead to the same position.

#include <cstdint>
#include <random>

#include "rules/board.h"

namespace kelvra {

// Cell board of a TBoard: guards everywhere, then square k in the k-th
// playable cell of the type's layout; nmpiece converted to cells.
TCellBoard BoardToNewBoard(const TBoard& board, std::uint8_t type);
// The inverse: the TBoard of a cell board (nmpiece converted back to squares).
TBoard NewBoardToBoard(const TCellBoard& cells, std::uint8_t type);

// All legal moves of the side, positions as cell indices, in generation order.
// Replaces the contents of out; returns the count.
int GenerateCellMoves(const TCellBoard& board, bool black_to_move, TMoveList& out,
                      std::uint8_t type);

// True when the type names squares by file and row (c3, d4): Russian,
// Brazilian, Czech, Spantsiretti, and Pool with its chess-notation option.
bool IsAlphanumericType(std::uint8_t type, bool pool_chess_notation);
// Column 0..C-1 of a square counted from White's left: the file of its name.
int SquareColumn(int square, std::uint8_t type);

// Legal moves with square indices and the notation flags set.
int GenerateMoves(const TBoard& board, bool black_to_move, TMoveList& out, std::uint8_t type,
                  bool pool_chess_notation = false);

// Sets the notation flags of a complete legal move list (square indices).
void SetNotationFlags(TMoveList& moves, bool black_to_move, std::uint8_t type,
                      bool pool_chess_notation);

// Applies a move given in square indices. Returns false and leaves the board
// unchanged when a square of the move is outside 1..N or the start is empty.
bool MakeMove(const TMove& move, TBoard& board, std::uint8_t type);
// The same on the cell board, positions as cell indices.
bool MakeCellMove(const TMove& move, TCellBoard& board, std::uint8_t type);

// Removes every move whose resulting position equals that of an earlier move
// (the first survives; the last move of the list fills each gap). The list's
// size is the count; it shrinks by the number of moves removed.
void removedoublemoves(TMoveList& moves, const TBoard& board, std::uint8_t type);
void removedoublemovesnew(TMoveList& moves, const TCellBoard& board, std::uint8_t type);

// The same move or position seen from the other side (square s <-> N + 1 - s).
void MirrorMove(TMove& move, std::uint8_t type);
void MirrorBoard(TBoard& board, std::uint8_t type);

// A random position: the given numbers of pieces on distinct random squares
// 1..N of an otherwise empty board. Counts that exceed N are cut to fit.
TBoard GeneratePosition(int white_men, int black_men, int white_kings, int black_kings,
                        std::uint8_t type, std::mt19937& rng);

}  // namespace kelvra
