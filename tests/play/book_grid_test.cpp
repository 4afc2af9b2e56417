// The opening-tree grid's writes into the book: the sign menu's marks and
// "Add on click" land on the position after the row's move, and the next
// lookup shows them with their classes.

#include "play/book_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rules/movegen.h"

namespace kelvra {
namespace {

class BookGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("kelvra-book-grid-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "tree.cbk";
    std::ofstream(path_, std::ios::binary).flush();  // an empty book
    ASSERT_TRUE(book_.Open(path_)) << book_.Error();
  }
  void TearDown() override {
    book_.Close();
    std::filesystem::remove_all(dir_);
  }
  TOpenMoves Lookup() {
    TOpenMoves moves;
    book_.Lookup(kRussian, moves, board_, white);
    return moves;
  }
  // The entry whose move text starts with `move`.
  const TOpenMoveEntry& Entry(const TOpenMoves& moves, std::string_view move) {
    for (const TOpenMoveEntry& e : moves.moves)
      if (e.move.rfind(move, 0) == 0) return e;
    ADD_FAILURE() << "no entry " << move;
    return moves.moves.front();
  }
  std::filesystem::path dir_, path_;
  TBook book_;
  TBoard board_ = StartPosition(kRussian);
};

TEST_F(BookGridTest, EntriesNameTheirMoves) {
  const TOpenMoves moves = Lookup();
  ASSERT_EQ(moves.moves.size(), 7u);
  for (const TOpenMoveEntry& e : moves.moves) {
    const auto m = BookEntryMove(e, board_, white, kRussian);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(MoveToText(*m, kRussian, kStyleFull, "x"), e.move);
  }
  TOpenMoveEntry beyond;
  beyond.num = 7;
  EXPECT_FALSE(BookEntryMove(beyond, board_, white, kRussian).has_value());
}

TEST_F(BookGridTest, MarksAndAddOnClickReachTheBook) {
  struct Case {
    std::string_view move;
    std::size_t mark;  // index into kBookMarks
    std::string shown;
    int col;
  };
  const Case cases[] = {{"c3-d4", 1, "c3-d4!", 3},    // "!" : good
                        {"a3-b4", 4, "a3-b4?", 1},    // "?" : bad
                        {"e3-f4", 7, "e3-f4# +", 3},  // "+" for the mover
                        {"g3-h4", 11, "g3-h4# -", 1}};
  for (const Case& c : cases)
    ASSERT_TRUE(
        ApplyBookMark(book_, kBookMarks[c.mark], Entry(Lookup(), c.move), board_, white, kRussian));
  const TOpenMoves after = Lookup();
  for (const Case& c : cases) {
    EXPECT_EQ(Entry(after, c.move).move, c.shown);
    EXPECT_EQ(Entry(after, c.move).col, c.col) << c.move;
  }
  // The file holds the records in order: reopening reads the same list.
  book_.Close();
  ASSERT_TRUE(book_.Open(path_)) << book_.Error();
  EXPECT_EQ(Lookup().moves.front().move, after.moves.front().move);

  // "Add on click" enters a move that is not in the book, once.
  const TOpenMoves before_add = Lookup();
  const TOpenMoveEntry& fresh = Entry(before_add, "c3-b4");
  EXPECT_EQ(fresh.col, 0);
  EXPECT_TRUE(AddOnClick(book_, fresh, board_, white, kRussian));
  EXPECT_EQ(Entry(Lookup(), "c3-b4").col, 2);
  EXPECT_FALSE(AddOnClick(book_, Entry(Lookup(), "c3-b4"), board_, white, kRussian));
  EXPECT_EQ(book_.Count(), 5);

  TBook closed;
  EXPECT_FALSE(ApplyBookMark(closed, kBookMarks[0], fresh, board_, white, kRussian));
}

}  // namespace
}  // namespace kelvra
