#include "rules/maskgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "rules/movegen.h"
#include "rules/perft.h"
#include "test_util.h"

namespace kelvra {
namespace {

using testing::Pos;
using testing::Sq;

constexpr std::uint8_t kMaskTypes[] = {kRussian,      kEnglish,       kBrazilian, kPool,
                                       kItalian,      kInternational, kCzech,     kSpanish,
                                       kSpantsiretti, kThai};

bool Less(const TBitBoard64& a, const TBitBoard64& b) {
  return std::tie(a.w, a.b, a.k) < std::tie(b.w, b.b, b.k);
}

TEST(BitBoard64, LayoutsAndConversions) {
  EXPECT_EQ(BitOf(1, kRussian), 0);
  EXPECT_EQ(BitOf(5, kRussian), 6);
  EXPECT_EQ(BitOf(25, kRussian), 33);
  EXPECT_EQ(BitOf(32, kRussian), 42);
  EXPECT_EQ(BitOf(40, kSpantsiretti), 43);
  EXPECT_EQ(BitOf(50, kInternational), 54);
  EXPECT_EQ(BitOf(1, kCanadian), -1);
  for (std::uint8_t type : kMaskTypes) {
    std::uint64_t mask = 0;
    for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
      mask |= 1ull << BitOf(s, type);
      EXPECT_EQ(SquareOfBit(BitOf(s, type), type), s);
    }
    EXPECT_EQ(mask, GameTypeRules[type].BitMask) << GameTypeName[type];
  }

  std::mt19937 rng(3);
  for (std::uint8_t type : kMaskTypes) {
    for (int i = 0; i < 50; ++i) {
      const TBoard board = GeneratePosition(6, 6, 3, 3, type, rng);
      const TBitBoard64 masks = BoardToBit64(board, type);
      ASSERT_EQ(Bit64toBoard(masks, type), board);
      ASSERT_EQ(masks.w & masks.b, 0u);
      ASSERT_EQ(masks.k & ~(masks.w | masks.b), 0u);
      // Mirroring the masks is the same as mirroring the board.
      TBoard mirrored = board;
      MirrorBoard(mirrored, type);
      TBitBoard64 m = masks;
      MirrorMasks(m, type);
      ASSERT_EQ(m, BoardToBit64(mirrored, type));
    }
  }

  // The start position of the 32-square board is its own mirror image.
  TBitBoard64 start = BoardToBit64(StartPosition(kRussian), kRussian);
  const TBitBoard64 original = start;
  MirrorMasks(start, kRussian);
  EXPECT_EQ(start, original);

  EXPECT_EQ(BoardToBit64(StartPosition(kCanadian), kCanadian), TBitBoard64{});
  EXPECT_EQ(BoardToBit64(StartPosition(kFrisian), kFrisian), TBitBoard64{});

  // The older layout: 1-4 on bits 0-3, 5-12 on 5-12, 13-20 on 14-21, 21-28 on
  // 23-30, 29-32 on 32-35.
  TBitBoard64 old;
  old.w = (1ull << 0) | (1ull << 5) | (1ull << 14) | (1ull << 30);
  old.b = 1ull << 35;
  old.k = (1ull << 30) | (1ull << 35);
  const TBoard from_old = Bit64oldtoBoard(old);
  EXPECT_EQ(from_old[1], kWhiteMan);
  EXPECT_EQ(from_old[5], kWhiteMan);
  EXPECT_EQ(from_old[13], kWhiteMan);
  EXPECT_EQ(from_old[28], kWhiteKing);
  EXPECT_EQ(from_old[32], kBlackKing);
  EXPECT_EQ(std::count(from_old.b.begin(), from_old.b.end(), 0), kMaxSquares - 5);
}

TEST(BitBoard64, StartUpTables) {
  const TMaskTables& t = init64masks();
  for (std::uint32_t v : {0u, 1u, 0x8000u, 0x1234u, 0xFFFFu}) {
    EXPECT_EQ(t.popcount16[v], std::popcount(v));
    EXPECT_EQ(revinit()[revinit()[v]], v);
    EXPECT_EQ(t.reverse16[v] & 1u, (v >> 15) & 1u);
  }
  EXPECT_EQ(t.highest16[0x1234], 12);
  EXPECT_EQ(HighestBit(1ull << 54), 54);
  EXPECT_EQ(PopCount(kMask50), 50);
  // Pascal's rule and symmetry of the combination tables.
  const auto& c = initC();
  for (int n = 1; n <= 64; ++n)
    for (int k = 1; k < n; ++k) {
      const auto nn = static_cast<std::size_t>(n), kk = static_cast<std::size_t>(k);
      ASSERT_EQ(c[nn][kk], c[nn - 1][kk - 1] + c[nn - 1][kk]);
      ASSERT_EQ(c[nn][kk], c[nn][nn - kk]);
    }
  EXPECT_EQ(inicntnum()[50][7], 99884400u);
  EXPECT_EQ(inicntnum()[5][7], 0u);
}

// Successor positions after every legal move from the square-array generator,
// with the side to move turned into White as the mask generator sees it.
std::vector<TBitBoard64> ExpectedSuccessors(const TBoard& board, std::uint8_t type) {
  TMoveList moves;
  GenerateMoves(board, false, moves, type);
  std::vector<TBitBoard64> result;
  for (const TMove& m : moves) {
    TBoard after = board;
    EXPECT_TRUE(MakeMove(m, after, type));
    result.push_back(BoardToBit64(after, type));
  }
  std::sort(result.begin(), result.end(), Less);
  return result;
}

std::vector<TBitBoard64> MaskSuccessors(const TBoard& board, std::uint8_t type) {
  TMaskMoveList list;
  GenerateMaskMoves(BoardToBit64(board, type), type, list);
  std::vector<TBitBoard64> result(list.begin(), list.end());
  std::sort(result.begin(), result.end(), Less);
  return result;
}

// Checks one position with White to move; on a mismatch prints the position.
void CrossCheck(const TBoard& board, std::uint8_t type) {
  const auto expected = ExpectedSuccessors(board, type);
  const auto actual = MaskSuccessors(board, type);
  if (expected == actual) return;
  std::string text;
  for (int s = 1; s <= GameTypeRules[type].Squares; ++s)
    if (board[s]) text += std::to_string(s) + ":" + std::to_string(board[s]) + " ";
  ADD_FAILURE() << GameTypeName[type] << " position " << text << "expected " << expected.size()
                << " successors, mask generator gave " << actual.size();
}

TEST(MaskGen, OnlyTypesWithAMaskFormAreGenerated) {
  const TBitBoard64 start = BoardToBit64(StartPosition(kRussian), kRussian);
  TMaskMoveList list;
  for (int code = 0; code <= 255; ++code) {
    const auto type = static_cast<std::uint8_t>(code);
    const bool mask_type =
        std::find(std::begin(kMaskTypes), std::end(kMaskTypes), type) != std::end(kMaskTypes);
    EXPECT_EQ(HasMaskGenerator(type), mask_type) << code;
    if (!mask_type) {
      EXPECT_EQ(GenerateMaskMoves(start, type, list), 0) << code;
      EXPECT_EQ(MenCanCapture(start, type) | KingsCanCapture(start, type), 0u) << code;
    }
  }
}

TEST(MaskGen, SuccessorsEqualTheSquareArrayGenerator) {
  for (std::uint8_t type : kMaskTypes) {
    SCOPED_TRACE(GameTypeName[type]);
    std::mt19937 rng(1000 + type);
    // Random games from the start: captures, crowning, kings on both sides.
    for (int game = 0; game < 40; ++game) {
      TBoard board = StartPosition(type);
      bool black = false;
      TMoveList moves;
      for (int ply = 0; ply < 200; ++ply) {
        TBoard white_view = board;
        if (black) MirrorBoard(white_view, type);
        CrossCheck(white_view, type);
        if (HasFailure()) return;
        GenerateMoves(board, black, moves, type);
        if (moves.empty()) break;
        MakeMove(moves[std::uniform_int_distribution<std::size_t>(0, moves.size() - 1)(rng)], board,
                 type);
        black = !black;
      }
    }
    // Set-up positions: many kings, men on every row including one step
    // from crowning.
    for (int i = 0; i < 400; ++i) {
      std::uniform_int_distribution<int> men(0, 8), kings(0, 4);
      CrossCheck(GeneratePosition(men(rng), men(rng), kings(rng), kings(rng), type, rng), type);
      if (HasFailure()) return;
    }
  }
}

// Black men on every other square of every other row, with a white man or
// king in the corner: long captures along many routes.
TBoard Lattice(std::uint8_t type, int white_piece) {
  TBoard board;
  const int rows = BoardRows(type), columns = BoardColumns(type), per_row = SquaresPerRow(type);
  for (int row = 1; row < rows - 1; row += 2)
    for (int col = 1; col < columns - 1; col += 2) board[row * per_row + col / 2 + 1] = kBlackMan;
  board[1] = static_cast<std::int8_t>(white_piece);
  return board;
}

TEST(MaskGen, LongMultiCapturesAgree) {
  for (std::uint8_t type : kMaskTypes) {
    SCOPED_TRACE(GameTypeName[type]);
    for (int piece : {kWhiteMan, kWhiteKing}) {
      const TBoard board = Lattice(type, piece);
      CrossCheck(board, type);
      EXPECT_GT(MaskSuccessors(board, type).size(), 1u);
    }
  }
}

// A position after `plies` random moves from the start (fixed seed).
std::pair<TBoard, bool> RandomGamePosition(std::uint8_t type, int plies, std::mt19937& rng) {
  TBoard board = StartPosition(type);
  bool black = false;
  TMoveList moves;
  for (int ply = 0; ply < plies; ++ply) {
    GenerateMoves(board, black, moves, type);
    if (moves.empty()) break;
    MakeMove(moves[std::uniform_int_distribution<std::size_t>(0, moves.size() - 1)(rng)], board,
             type);
    black = !black;
  }
  return {board, black};
}

TEST(MaskGen, PerftAgreesWithTheCellGenerator) {
  std::mt19937 rng(77);
  for (std::uint8_t type : kMaskTypes) {
    for (int plies : {4, 8, 14, 20, 28, 40}) {
      const auto [board, black] = RandomGamePosition(type, plies, rng);
      for (bool unique : {false, true}) {
        const std::uint64_t cell = Perft(board, black, 5, type, {.unique = unique});
        EXPECT_EQ(PerftMask(board, black, 5, type, {unique, false}), cell)
            << GameTypeName[type] << " after " << plies << " unique " << unique;
        EXPECT_EQ(PerftMask(board, black, 5, type, {unique, true}), cell)
            << GameTypeName[type] << " after " << plies << " unique " << unique << " bulk";
      }
    }
  }
}

TEST(MaskGen, StartPositionPerftExpandingEveryNode) {
  // Bulk counts of the start positions are checked against the published
  // figures in perft_test.cpp; here every node goes through the stored-order
  // generator and mirroring.
  for (std::uint8_t type : kMaskTypes) {
    const TBoard start = StartPosition(type);
    const int depth = GameTypeRules[type].Squares == 32 ? 8 : 7;
    EXPECT_EQ(PerftMask(start, false, depth, type), Perft(start, false, depth, type))
        << GameTypeName[type];
    EXPECT_EQ(PerftMask(start, false, depth, type, {true, false}),
              Perft(start, false, depth, type, {.unique = true}))
        << GameTypeName[type];
  }
  EXPECT_EQ(PerftMask(StartPosition(kFrisian), false, 3, kFrisian), 0u);
}

TEST(MaskGen, SuccessorOrder) {
  // Russian start: men moves by +6 in ascending bit order, then by +5.
  TMaskMoveList list;
  const TBitBoard64 start = BoardToBit64(StartPosition(kRussian), kRussian);
  ASSERT_EQ(GenerateMaskMoves(start, kRussian, list), 7);
  const std::pair<int, int> order[] = {{11, 17}, {12, 18}, {13, 19}, {14, 20},
                                       {12, 17}, {13, 18}, {14, 19}};
  for (int i = 0; i < 7; ++i) {
    const std::uint64_t moved = start.w ^ list[i].w;
    EXPECT_EQ(moved, (1ull << order[i].first) | (1ull << order[i].second)) << i;
  }

  // International: two 2-piece captures and one 3-piece capture from one man:
  // only the 3-piece capture.
  // (e5:g7:e9:c7 takes three; e5:c3:a1 and e5:g3:i1 take two each.)
  const TBoard intl = Pos(kInternational, {{"e5", kWhiteMan},
                                           {"f6", kBlackMan},
                                           {"f8", kBlackMan},
                                           {"d8", kBlackMan},
                                           {"d4", kBlackMan},
                                           {"b2", kBlackMan},
                                           {"f4", kBlackMan},
                                           {"h2", kBlackMan}});
  GenerateMaskMoves(BoardToBit64(intl, kInternational), kInternational, list);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(PopCount(list[0].b), 4);
  EXPECT_EQ(list[0].w, 1ull << BitOf(Sq(kInternational, "c7"), kInternational));

  // Czech: a king capture excludes a longer man capture.
  const TBoard czech = Pos(kCzech, {{"a1", kWhiteKing},
                                    {"d4", kWhiteMan},
                                    {"b2", kBlackMan},
                                    {"e5", kBlackMan},
                                    {"g7", kBlackMan}});
  GenerateMaskMoves(BoardToBit64(czech, kCzech), kCzech, list);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(Bit64toBoard(list[0], kCzech)[Sq(kCzech, "c3")], kWhiteKing);
}

TEST(MaskGen, Crowning) {
  // A man on bit 33 (square 25) moving to bit 39 is crowned.
  TBitBoard64 p;
  p.w = 1ull << 33;
  p.b = 1ull << 0;
  TMaskMoveList list;
  GenerateMaskMoves(p, kRussian, list);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].k, 1ull << 39);

  // A man jumping from bit 29 over bit 34 to bit 39 ends there crowned.
  p.w = 1ull << 29;
  p.b = (1ull << 34) | (1ull << 0);
  for (std::uint8_t type : {kRussian, kPool}) {
    GenerateMaskMoves(p, type, list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].w, 1ull << 39);
    EXPECT_EQ(list[0].k, 1ull << 39);
    EXPECT_EQ(list[0].b, 1ull << 0);
  }

  // Crowned on the way (b6 over c7 to d8): a Russian man goes on as a king
  // and takes f6 from afar, landing on g5 or h4; a Pool man stops on d8.
  const TBoard crown = Pos(kRussian, {{"b6", kWhiteMan}, {"c7", kBlackMan}, {"f6", kBlackMan}});
  GenerateMaskMoves(BoardToBit64(crown, kRussian), kRussian, list);
  ASSERT_EQ(list.size(), 2);
  for (const auto& q : list) {
    EXPECT_EQ(q.k, q.w);
    EXPECT_EQ(q.b, 0u);
  }
  GenerateMaskMoves(BoardToBit64(crown, kPool), kPool, list);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].k, 1ull << BitOf(Sq(kPool, "d8"), kPool));
}

}  // namespace
}  // namespace kelvra
