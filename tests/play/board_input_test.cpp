#include "play/board_input.h"

#include <gtest/gtest.h>

#include "game/fen.h"
#include "play_test_util.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

using testing::MakeBoard;

int Sq(std::string_view name, std::uint8_t type) {
  const auto s = SquareFromName(name, type);
  EXPECT_TRUE(s.has_value()) << name;
  return s.value_or(0);
}

// Pixel of the centre of column c, row r (0 = bottom) of the 920-unit
// picture on a board shown at `size` pixels.
struct TPixel {
  int x, y;
};
TPixel CellCentre(std::uint8_t type, int c, int r, int size = kBoardPictureEdge) {
  int cell = 105, top = 0;
  switch (GameTypeRules[type].Squares) {
    case 40:
      cell = 84, top = 84;
      break;
    case 50:
      cell = 84;
      break;
    case 72:
      cell = 70;
      break;
    default:
      break;
  }
  const int rows = BoardRows(type);
  const int u = c * cell + cell / 2;
  const int w = top + (rows - 1 - r) * cell + cell / 2;
  return {(u + 42) * size / kBoardPictureEdge, (w + 42) * size / kBoardPictureEdge};
}

TEST(ClickToSquare, SquaresOfEveryBoard) {
  struct Case {
    std::uint8_t type;
    int c, r;
    bool reversed, jamaican;
    int square;  // 0: no square
  } cases[] = {
      // 8 x 8: square 1 bottom left, 32 top right; light squares give nothing.
      {kRussian, 0, 0, false, false, 1},
      {kRussian, 1, 0, false, false, 0},
      {kRussian, 7, 7, false, false, 32},
      {kRussian, 2, 1, false, false, 0},
      {kRussian, 3, 1, false, false, 6},
      {kRussian, 0, 0, true, false, 32},
      {kRussian, 7, 7, true, false, 1},
      {kRussian, 3, 1, true, false, 27},
      // Mirrored boards: the playing squares are the other colour and square
      // 1 is bottom right.
      {kItalian, 0, 0, false, false, 0},
      {kItalian, 7, 0, false, false, 1},
      {kItalian, 1, 0, false, false, 4},
      {kItalian, 0, 7, false, false, 32},
      {kItalian, 7, 0, true, false, 32},
      {kSpanish, 7, 0, false, false, 1},
      {kPool, 7, 0, false, true, 1},
      {kPool, 0, 0, false, true, 0},
      {kPool, 0, 0, false, false, 1},
      // 10 x 10, 10 columns x 8 rows, 12 x 12.
      {kInternational, 0, 0, false, false, 1},
      {kInternational, 9, 9, false, false, 50},
      {kInternational, 9, 9, true, false, 1},
      {kInternational, 5, 1, false, false, 8},
      {kSpantsiretti, 0, 0, false, false, 1},
      {kSpantsiretti, 9, 7, false, false, 40},
      {kSpantsiretti, 0, 0, true, false, 40},
      {kSpantsiretti, 9, 7, true, false, 1},
      {kCanadian, 0, 0, false, false, 1},
      {kCanadian, 11, 11, false, false, 72},
      {kCanadian, 11, 11, true, false, 1},
  };
  for (const Case& k : cases) {
    for (int size : {kBoardPictureEdge, 460, 613}) {
      const TPixel p = CellCentre(k.type, k.c, k.r, size);
      const auto square = ClickToSquare(p.x, p.y, {k.type, size, k.reversed, k.jamaican});
      EXPECT_EQ(square.value_or(0), k.square) << GameTypeName[k.type] << " c" << k.c << " r" << k.r
                                              << " reversed " << k.reversed << " size " << size;
    }
  }
}

TEST(ClickToSquare, FrameAndBandsHitNoSquare) {
  struct Case {
    std::uint8_t type;
    int x, y;
  } cases[] = {
      {kRussian, 10, 500},          // left frame
      {kRussian, 500, 10},          // top frame
      {kRussian, 900, 500},         // right frame
      {kRussian, 500, 900},         // bottom frame
      {kSpantsiretti, 84, 82},      // band above the 10 x 8 board
      {kSpantsiretti, 84, 860},     // band below it
      {kSpantsiretti, 84, 800},     // the lowest part of the picture inside the frame
      {kCanadian, -5, 100},         // outside the widget
      {kInternational, 100, 5000},  // far outside
  };
  for (const Case& k : cases)
    EXPECT_FALSE(ClickToSquare(k.x, k.y, {k.type, kBoardPictureEdge, false, false}).has_value())
        << GameTypeName[k.type] << " " << k.x << "," << k.y;
  EXPECT_FALSE(ClickToSquare(100, 100, {0, kBoardPictureEdge, false, false}).has_value());
  EXPECT_FALSE(ClickToSquare(100, 100, {kRussian, 0, false, false}).has_value());
}

std::string Text(const TMove& m, std::uint8_t type) {
  return MoveToText(m, type, kStyleFull, "x");
}

// Feeds clicks (square names) and returns the text of the move chosen by the
// last one; "" when none was chosen, "early" when an earlier click chose.
std::string ClickMove(const TBoard& board, bool black, std::uint8_t type,
                      std::initializer_list<const char*> clicks) {
  const TMoveList legal = UserMoves(board, black, type);
  TClickHistory history;
  std::size_t n = 0;
  for (const char* name : clicks) {
    const auto chosen = history.Click(Sq(name, type), legal);
    if (++n < clicks.size() && chosen) return "early";
    if (n == clicks.size()) return chosen ? Text(legal[*chosen], type) : "";
  }
  return "";
}

TEST(ClickHistory, ClicksSingleOutAMove) {
  const TBoard start = StartPosition(kRussian);
  struct Case {
    std::initializer_list<const char*> clicks;
    const char* move;
  } cases[] = {
      {{"a3"}, "a3-b4"},              // one move from the man: at once
      {{"c3"}, ""},                   // two moves: wait
      {{"c3", "d4"}, "c3-d4"},        // start, then destination
      {{"c3", "b4"}, "c3-b4"},        //
      {{"d4", "e3"}, "e3-d4"},        // destination first works as well
      {{"c3", "a1", "d4"}, ""},       // a stray click in between
      {{"e3", "c3", "d4"}, "c3-d4"},  // the newest clicks decide
      {{"a1"}, ""},                   // a man without moves
      {{"h6"}, ""},                   // a square no move touches
  };
  for (const Case& k : cases) {
    std::string clicks;
    for (const char* c : k.clicks) clicks += std::string(c) + " ";
    EXPECT_EQ(ClickMove(start, false, kRussian, k.clicks), k.move) << clicks;
  }
}

TEST(ClickHistory, ForcedMoveNeedsAClickOnIt) {
  // White's only move is the capture c3xe5.
  const TBoard board = ParseFEN("W:Wc3,a1:Bd4,h8", kRussian).board;
  ASSERT_EQ(UserMoves(board, false, kRussian).size(), 1u);
  EXPECT_EQ(ClickMove(board, false, kRussian, {"a1"}), "");
  EXPECT_EQ(ClickMove(board, false, kRussian, {"h8"}), "");
  EXPECT_EQ(ClickMove(board, false, kRussian, {"c3"}), "c3xe5");
  EXPECT_EQ(ClickMove(board, false, kRussian, {"e5"}), "c3xe5");
}

TEST(ClickHistory, HistoryIsEmptiedWhenAMoveIsChosenAndWraps) {
  const TBoard start = StartPosition(kRussian);
  const TMoveList legal = UserMoves(start, false, kRussian);
  TClickHistory history;
  EXPECT_FALSE(history.Click(Sq("c3", kRussian), legal));
  EXPECT_TRUE(history.Click(Sq("d4", kRussian), legal));
  EXPECT_EQ(history.Back(0), 0);
  // The first click after a chosen move does not combine with the old ones.
  EXPECT_FALSE(history.Click(Sq("b4", kRussian), legal));

  // Far more clicks than the ring holds: only the newest count.
  for (int i = 0; i < 3 * TClickHistory::kSize; ++i)
    EXPECT_FALSE(history.Click(Sq("h8", kRussian), legal));
  EXPECT_EQ(history.Back(TClickHistory::kSize - 1), Sq("h8", kRussian));
  EXPECT_FALSE(history.Click(Sq("c3", kRussian), legal));
  const auto chosen = history.Click(Sq("b4", kRussian), legal);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(Text(legal[*chosen], kRussian), "c3-b4");
}

// A capture of `jumps` (captured, landing) pairs from `start`.
TMove Capture(int start, std::initializer_list<std::pair<int, int>> jumps) {
  TMove m;
  m.mv[0] = static_cast<std::uint8_t>(start);
  for (auto [captured, landing] : jumps) {
    ++m.lt;
    m.mv[static_cast<std::size_t>(2 * m.lt - 1)] = static_cast<std::uint8_t>(captured);
    m.mv[static_cast<std::size_t>(2 * m.lt)] = static_cast<std::uint8_t>(landing);
  }
  return m;
}

TEST(ClickHistory, CapturePathsOverTheSameSquares) {
  // Both captures touch the squares 1, 5, 10, 14, 19; only the order of the
  // landing squares tells them apart, which the path of the clicks decides.
  const TMoveList legal = {Capture(1, {{5, 10}, {14, 19}}), Capture(1, {{10, 5}, {14, 19}})};
  struct Case {
    std::initializer_list<int> clicks;
    int chosen;  // -1: none
  } cases[] = {
      {{1, 10, 19}, 0}, {{1, 5, 19}, 1},    {{1, 19}, -1},
      {{1, 10}, -1},    {{3, 1, 5, 19}, 1},  // an older click does not disturb the path
  };
  for (const Case& k : cases) {
    TClickHistory history;
    std::optional<std::size_t> chosen;
    for (int s : k.clicks) chosen = history.Click(s, legal);
    EXPECT_EQ(chosen ? static_cast<int>(*chosen) : -1, k.chosen);
  }
}

TEST(ClickHistory, KingCaptureWithTwoRoutes) {
  // Russian: the king on c1 captures either d2, d4, b6 (c1:e3:c5:a7) or d2,
  // f6, b6 (c1:g5:d8:a5); the start alone does not tell them apart.
  const auto pos = ParseFEN("W:WKc1:Bd2,d4,f6,b6", kRussian);
  const TMoveList legal = UserMoves(pos.board, false, kRussian);
  ASSERT_GE(legal.size(), 2u);
  std::vector<std::string> texts;
  for (const TMove& m : legal) texts.push_back(MoveToPathText(m, kRussian, kStyleFull, ":"));
  // Every route is selected by clicking its start and landing squares.
  for (std::size_t i = 0; i < legal.size(); ++i) {
    TClickHistory history;
    std::optional<std::size_t> chosen;
    const TMove& m = legal[i];
    chosen = history.Click(m.Start(), legal);
    for (int j = 1; j <= m.lt && !chosen; ++j)
      chosen = history.Click(m.mv[static_cast<std::size_t>(2 * j)], legal);
    ASSERT_TRUE(chosen) << texts[i];
    EXPECT_EQ(texts[*chosen], texts[i]);
  }
}

TEST(TypedMove, FormsOfMoves) {
  const TBoard russian = StartPosition(kRussian);
  const TBoard international = StartPosition(kInternational);
  const TBoard one_capture = ParseFEN("W:W32:B28", kInternational).board;
  const TBoard two_captures = ParseFEN("W:W32:B28,19", kInternational).board;
  const TBoard russian_capture = ParseFEN("W:Wc3:Bd4,f6", kRussian).board;
  struct Case {
    std::uint8_t type;
    const TBoard* board;
    const char* typed;
    const char* move;  // "" when nothing matches
  } cases[] = {
      {kRussian, &russian, "c3-d4", "c3-d4"},
      {kRussian, &russian, "c3d4", "c3-d4"},
      {kRussian, &russian, "C3-D4", "c3-d4"},
      {kRussian, &russian, "cd4", "c3-d4"},
      {kRussian, &russian, "c3-e5", ""},
      {kRussian, &russian, "c3", ""},
      {kRussian, &russian_capture, "c3xg7", "c3xg7"},
      {kRussian, &russian_capture, "c3:e5:g7", "c3xg7"},
      {kRussian, &russian_capture, "c3xe5xg7", "c3xg7"},
      {kInternational, &international, "32-28", "32-28"},
      {kInternational, &international, "3228", "32-28"},
      {kInternational, &international, "32-37", ""},
      {kInternational, &one_capture, "32x23", "32x23"},
      {kInternational, &one_capture, "32:23", "32x23"},
      {kInternational, &one_capture, "3223", "32x23"},
      {kInternational, &one_capture, "32x23x28", "32x23"},
      {kInternational, &two_captures, "32x14", "32x14"},
      {kInternational, &two_captures, "32x23x14", "32x14"},
      {kInternational, &two_captures, "32x14x28x19", "32x14"},
      {kInternational, &two_captures, "32:23:14", "32x14"},
      {kInternational, &two_captures, "32x19", ""},
  };
  for (const Case& k : cases) {
    const TMoveList legal = UserMoves(*k.board, false, k.type);
    const auto i = MatchTypedMove(k.typed, legal, k.type);
    EXPECT_EQ(i ? Text(legal[*i], k.type) : "", k.move) << k.typed;
  }
  EXPECT_FALSE(MatchTypedMove("", UserMoves(russian, false, kRussian), kRussian));
}

TEST(TypedMove, BufferKeys) {
  TTypedMove buffer;
  EXPECT_EQ(buffer.Key(TTypedMove::kBackspace), TKeyEffect::kIgnored);
  for (char ch : std::string("32-288")) EXPECT_EQ(buffer.Key(ch), TKeyEffect::kChanged);
  EXPECT_EQ(buffer.Key(TTypedMove::kBackspace), TKeyEffect::kChanged);
  EXPECT_EQ(buffer.Text(), "32-28");
  EXPECT_EQ(buffer.Key('='), TKeyEffect::kTogglePositionSign);
  EXPECT_EQ(buffer.Key('\r'), TKeyEffect::kIgnored);
  EXPECT_EQ(buffer.Text(), "32-28");
}

TEST(TypedMove, EqualSignToggles) {
  auto game = testing::MakeGame(kRussian, StartPosition(kRussian), false);
  ASSERT_TRUE(testing::Play(*game, "c3-d4"));
  const int node = game->CurMovPos;
  SetAnnotation(*game, node, 1, 2);  // a move sign "!" stays as it is
  ToggleEqualSign(*game, node);
  EXPECT_EQ(game->Moves[static_cast<std::size_t>(node)].comm, 3 * 16 + 2);
  ToggleEqualSign(*game, node);
  EXPECT_EQ(game->Moves[static_cast<std::size_t>(node)].comm, 2);
  ToggleEqualSign(*game, 0);  // the start position has no sign
  ToggleEqualSign(*game, 999);
  EXPECT_EQ(game->Moves[0].comm, 0);
}

TEST(PositionSetup, PieceCycling) {
  struct Case {
    std::uint8_t type;
    int square;
    std::int8_t piece;
    TMouseButton button;
    std::int8_t result;
  } cases[] = {
      {kRussian, 10, kEmpty, TMouseButton::kLeft, kWhiteMan},
      {kRussian, 10, kWhiteMan, TMouseButton::kLeft, kWhiteKing},
      {kRussian, 10, kWhiteKing, TMouseButton::kLeft, kBlackKing},  // wraps
      {kRussian, 10, kBlackKing, TMouseButton::kLeft, kBlackMan},
      {kRussian, 10, kBlackMan, TMouseButton::kLeft, kEmpty},
      {kRussian, 10, kEmpty, TMouseButton::kRight, kBlackMan},
      {kRussian, 10, kBlackKing, TMouseButton::kRight, kWhiteKing},  // wraps
      {kRussian, 10, kWhiteKing, TMouseButton::kMiddle, kEmpty},
      // A man is skipped on its own promotion row.
      {kRussian, 30, kEmpty, TMouseButton::kLeft, kWhiteKing},
      {kRussian, 30, kWhiteKing, TMouseButton::kRight, kEmpty},
      {kRussian, 2, kEmpty, TMouseButton::kRight, kBlackKing},
      {kRussian, 2, kBlackKing, TMouseButton::kLeft, kEmpty},
      {kRussian, 2, kEmpty, TMouseButton::kLeft, kWhiteMan},    // a white man may stand there
      {kRussian, 30, kEmpty, TMouseButton::kRight, kBlackMan},  // and a black man here
      {kInternational, 46, kEmpty, TMouseButton::kLeft, kWhiteKing},
      {kInternational, 45, kEmpty, TMouseButton::kLeft, kWhiteMan},
      {kInternational, 5, kEmpty, TMouseButton::kRight, kBlackKing},
      {kInternational, 6, kEmpty, TMouseButton::kRight, kBlackMan},
      {kSpantsiretti, 36, kEmpty, TMouseButton::kLeft, kWhiteKing},
      {kSpantsiretti, 35, kEmpty, TMouseButton::kLeft, kWhiteMan},
      {kCanadian, 67, kEmpty, TMouseButton::kLeft, kWhiteKing},
      {kCanadian, 66, kEmpty, TMouseButton::kLeft, kWhiteMan},
      {kCanadian, 6, kEmpty, TMouseButton::kRight, kBlackKing},
      {kCanadian, 7, kEmpty, TMouseButton::kRight, kBlackMan},
  };
  for (const Case& k : cases)
    EXPECT_EQ(CycleSetupPiece(k.piece, k.button, k.square, k.type), k.result)
        << GameTypeName[k.type] << " square " << k.square << " piece " << int{k.piece};
}

TEST(PositionSetup, ClicksEditOnlySquaresOfTheBoard) {
  TPositionSetup setup;
  setup.Click(10, TMouseButton::kLeft, kRussian);
  setup.Click(33, TMouseButton::kLeft, kRussian);  // beyond the 32 squares
  setup.Click(0, TMouseButton::kLeft, kRussian);
  EXPECT_EQ(setup.board, MakeBoard({10}, {}));
  setup.StartPosition(kThai);
  EXPECT_EQ(setup.board, StartPosition(kRussian));
  setup.Clear();
  EXPECT_EQ(setup.board, TBoard{});
}

TEST(PositionSetup, PasteFEN) {
  TPositionSetup setup;
  EXPECT_FALSE(setup.PasteFEN("[FEN \"B:Wc3,Ke1:Bd6\"]", kRussian));
  EXPECT_EQ(setup.to_move, black);
  EXPECT_EQ(setup.board, ParseFEN("B:Wc3,Ke1:Bd6", kRussian).board);
  EXPECT_FALSE(setup.PasteFEN("  [Posizione \"W:W5:B20\"]\n", kItalian));
  EXPECT_EQ(setup.to_move, white);
  EXPECT_EQ(setup.board, ParseFEN("W:W5:B20", kItalian).board);

  // Anything else leaves the setup as it was.
  const TPositionSetup before = setup;
  for (const char* text :
       {"W:W5:B20", "[Event \"W:W5:B20\"]", "[FEN \"nonsense\"]", "[FEN \"W:W99:B20\"]", "", "["}) {
    EXPECT_TRUE(setup.PasteFEN(text, kItalian)) << text;
    EXPECT_EQ(setup.board, before.board) << text;
    EXPECT_EQ(setup.to_move, before.to_move) << text;
  }
}

TEST(PositionSetup, EnterAndDone) {
  auto game = testing::MakeGame(kRussian, StartPosition(kRussian), false);
  ASSERT_TRUE(testing::Play(*game, "c3-d4"));
  game->WhiteName = "Someone";

  TPositionSetup setup = BeginSetup(*game, true);
  EXPECT_EQ(setup.to_move, black);
  EXPECT_EQ(game->CurMovPos, 0);
  EXPECT_TRUE(GetChildren(*game, 0).empty());
  EXPECT_EQ(game->Header.TypeOfGame, kRussian);
  EXPECT_EQ(setup.board[Sq("d4", kRussian)], kWhiteMan);

  setup.Clear();
  setup.Click(Sq("c3", kRussian), TMouseButton::kLeft, kRussian);
  setup.Click(Sq("f6", kRussian), TMouseButton::kRight, kRussian);
  setup.board.nmcount = {3, 1};
  setup.to_move = black;
  setup.first_move_number = 7;
  FinishSetup(*game, setup);
  const TBoard expected = MakeBoard({Sq("c3", kRussian)}, {Sq("f6", kRussian)});
  EXPECT_EQ(game->CurBoard, expected);
  EXPECT_EQ(UnpackBoard(game->StartBoard), expected);
  EXPECT_EQ(game->Header.FirstMove, black);
  EXPECT_EQ(game->SideToMove, black);
  EXPECT_EQ(game->Header.NumerationFrom, 12);
  EXPECT_TRUE(game->Modified);

  // The header keeps the numbering in one byte: a huge first move number is
  // limited instead of wrapping around.
  setup.first_move_number = 500;
  FinishSetup(*game, setup);
  EXPECT_EQ(game->Header.NumerationFrom, 2 * TPositionSetup::kMaxFirstMoveNumber - 2);
  setup.first_move_number = -3;
  FinishSetup(*game, setup);
  EXPECT_EQ(game->Header.NumerationFrom, 0);

  // "Clear position" starts from an empty board with White to move.
  setup = BeginSetup(*game, false);
  EXPECT_EQ(setup.board, TBoard{});
  EXPECT_EQ(setup.to_move, white);
}

}  // namespace
}  // namespace kelvra
