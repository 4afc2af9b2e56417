#include "play/book_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "play_test_util.h"

namespace kelvra {
namespace {

TOpenMoves Classes(std::initializer_list<int> cols) {
  TOpenMoves list;
  for (int c : cols) {
    TOpenMoveEntry e;
    e.col = static_cast<std::uint8_t>(c);
    list.moves.push_back(e);
  }
  return list;
}

TEST(BookMoves, CandidatesByLevel) {
  struct Case {
    std::initializer_list<int> cols;
    int level, candidates;
  };
  for (const Case& c : {Case{{3, 3, 2, 0}, 0, 1}, Case{{2, 2, 0}, 0, 1}, Case{{1, 0}, 0, 0},
                        Case{{3, 3, 2, 0}, 1, 2}, Case{{2, 2, 0}, 1, 1}, Case{{1, 3}, 1, 0},
                        Case{{3, 2, 2, 1}, 2, 3}, Case{{0, 3}, 2, 0}, Case{{}, 2, 0}}) {
    EXPECT_EQ(BookCandidates(Classes(c.cols), c.level), c.candidates) << c.level;
  }
}

class BookHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("kelvra_book_hook_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // A book that knows one reply of Black to every first move of White...
    // here simply: the successor of White's third legal move is good for
    // White (the mover), so it is the only good entry at the start.
    const TBoard start = StartPosition(kRussian);
    GenerateMoves(start, false, moves_, kRussian);
    removedoublemoves(moves_, start, kRussian);
    TBoard next = start;
    MakeMove(moves_[2], next, kRussian);
    TOpen r;
    r.position = BookKey(next, black, kRussian);
    r.eval = -100;  // bad for Black, who is to move there
    const auto bytes = EncodeOpen(r);
    std::ofstream(dir_ / "b.cbk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(book_.Open(dir_ / "b.cbk")) << book_.Error();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  TBook book_;
  TMoveList moves_;
};

TEST_F(BookHookTest, PlaysTheGoodMoveWhileTheBookApplies) {
  auto game = testing::MakeGame(kRussian, StartPosition(kRussian), false);
  TOpenMoves shown;
  const TBookHook hook = MakeBookHook(book_, {0, 15, 12}, 1, &shown);
  EXPECT_EQ(hook(*game, moves_), 3);
  EXPECT_EQ(shown.moves.size(), moves_.size());
  // Too few pieces, or past the last book move: no book move.
  EXPECT_FALSE(MakeBookHook(book_, {0, 15, 25}, 1)(*game, moves_));
  game->Header.NumerationFrom = 40;  // move 21
  EXPECT_FALSE(MakeBookHook(book_, {0, 15, 12}, 1)(*game, moves_));
  book_.Close();
  game->Header.NumerationFrom = 0;
  EXPECT_FALSE(hook(*game, moves_));
}

TEST_F(BookHookTest, EngineTakesTheBookMoveInsteadOfSearching) {
  auto params = testing::DefaultParams(kRussian);
  params->UseBook = true;
  TEngineDriver d({.hash_megabytes = 4,
                   .book_hook = MakeBookHook(book_, {0, 15, 12}, 1),
                   .book_move_delay_ms = 0});
  auto game = testing::MakeGame(kRussian, StartPosition(kRussian), false);
  TEngineRequest request;
  request.task = TEngineTask::PlayMove;
  request.params = *params;
  request.level = 5;
  const TEngineResult r = d.Think(*game, request);
  EXPECT_TRUE(r.from_book);
  ASSERT_NE(ApplyEngineMove(*game, r), 0);
  EXPECT_EQ(game->Moves[static_cast<std::size_t>(game->CurMovPos)].mv, moves_[2].mv);
}

}  // namespace
}  // namespace kelvra
