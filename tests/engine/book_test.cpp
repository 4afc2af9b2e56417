/*
 * Tests the opening book: the 36-byte record layout, how Lookup grades the moves from a position,
 * how Open rejects bad files, comment lines, in-place edits and building a book from games. The
 * BookTest fixture writes hand-made records into a temporary book file, keying each by a successor
 * of the Russian start position with Black to move. Most tests then reopen the file through TBook
 * and read it back with Lookup, Find and Read. BuildBook gets its games through a TBookSource
 * callback that copies a prepared game by index.
 */
#include "engine/book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../db/db_test_util.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

using testing::TempDir;

// Fixture helpers. Expected values are chosen so that Lookup's percentages come out as whole
// numbers that are easy to check by hand.
class BookTest : public TempDir {
 protected:
  // Writes the records, sorted, as a book file.
  std::filesystem::path WriteBook(std::vector<TOpen> records, const std::string& name = "b.cbk") {
    // Records are sorted by their first 24 bytes, the packed position, because Open refuses a file
    // whose keys are out of order.
    std::sort(records.begin(), records.end(), [](const TOpen& a, const TOpen& b) {
      return std::memcmp(a.position.data(), b.position.data(), 24) < 0;
    });
    std::string bytes;
    for (const TOpen& r : records) {
      const auto rec = EncodeOpen(r);
      bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    Spit(Path(name), bytes);
    return Path(name);
  }

  // The start position of Russian draughts and its successors (Black to move).
  static TBoard Start() { return StartPosition(kRussian); }
  // Gives one board per legal White move, in GenerateMoves order, so next[i] is the board after
  // move i of the start position.
  static std::vector<TBoard> Successors(const TBoard& board) {
    TMoveList moves;
    GenerateMoves(board, false, moves, kRussian);
    std::vector<TBoard> out;
    for (const TMove& m : moves) {
      TBoard next = board;
      MakeMove(m, next, kRussian);
      out.push_back(next);
    }
    return out;
  }
  // wh, dr and bl are counted for the successor's side to move, the opponent of the mover; sign
  // defaults to 4.
  static TOpen Record(const TBoard& successor, int wh, int dr, int bl, int eval, int sign = 4) {
    TOpen r;
    r.position = BookKey(successor, black, kRussian);
    r.wh = static_cast<std::uint16_t>(wh);
    r.dr = static_cast<std::uint16_t>(dr);
    r.bl = static_cast<std::uint16_t>(bl);
    r.eval = static_cast<std::int16_t>(eval);
    r.sign = static_cast<std::uint8_t>(sign);
    return r;
  }
  // On a miss the test fails but still returns the first entry, so callers always get a reference
  // back.
  static const TOpenMoveEntry& EntryFor(const TOpenMoves& list, int num) {
    for (const auto& e : list.moves)
      if (e.num == num) return e;
    ADD_FAILURE() << "no entry " << num;
    return list.moves.front();
  }
};

// wh 1 and dr 2 are 16-bit fields at bytes 24 and 26, low byte first; comm 513 is 0x0201, so bytes
// 34 and 35 hold 1 and 2. DecodeOpen must give back every field.
TEST_F(BookTest, RecordRoundTripsThroughTheFileLayout) {
  TOpen r = Record(Start(), 1, 2, 65500, -32000, 7);
  r.comm = 513;
  const auto bytes = EncodeOpen(r);
  EXPECT_EQ(bytes[24], 1);
  EXPECT_EQ(bytes[26], 2);
  EXPECT_EQ(bytes[33], 0);
  EXPECT_EQ(bytes[34], 1);
  EXPECT_EQ(bytes[35], 2);
  EXPECT_EQ(DecodeOpen(bytes.data()), r);
}

// The games across all records add up to 80: 0 for move 0, 10 for move 1, 30 for move 2, 0 for
// move 3 and 40 for move 4. Each frequency is that move's share of the 80.
TEST_F(BookTest, LookupMarksClassesFrequenciesAndOrder) {
  const auto next = Successors(Start());
  ASSERT_GE(next.size(), 5u);
  // Move 0: successor eval 30 (good for the opponent): " <", eval -30, bad.
  // Moves 1 and 2: 10 and 30 games -> freq 12/38 of 80; qualities below.
  // Move 3: eval -80 for the opponent: " +", good. Move 4: sign 0 shows "#".
  TBook book;
  // Lookup negates the successor's eval for the mover, so 30 shows as -30 and -80 shows as 80.
  ASSERT_TRUE(book.Open(WriteBook({Record(next[0], 0, 0, 0, 30), Record(next[1], 2, 4, 4, 0),
                                   Record(next[2], 4, 6, 20, 0), Record(next[3], 0, 0, 0, -80),
                                   Record(next[4], 10, 10, 20, -32000, 0)})))
      << book.Error();
  TOpenMoves list;
  book.Lookup(kRussian, list, Start(), white);
  ASSERT_EQ(list.moves.size(), next.size());
  const auto& bad = EntryFor(list, 0);
  EXPECT_EQ(bad.eval, -30);
  EXPECT_EQ(bad.col, 1);
  EXPECT_TRUE(bad.move.ends_with(" <")) << bad.move;
  const auto& m1 = EntryFor(list, 1);  // 10 games of 80 = 12.5%, quality (8+4)/10*50 = 60
  EXPECT_EQ(m1.freq, 13);
  EXPECT_EQ(m1.qual, 60);
  EXPECT_EQ(m1.col, 2);  // quality 60 needs a frequency above 19 to count as good
  EXPECT_EQ(m1.stat, "+4-2=4");
  const auto& good = EntryFor(list, 3);
  EXPECT_EQ(good.col, 3);
  EXPECT_TRUE(good.move.ends_with(" +")) << good.move;
  const auto& hash = EntryFor(list, 4);
  EXPECT_NE(hash.move.find('#'), std::string::npos) << hash.move;
  EXPECT_EQ(hash.sign, 4);
  // Book order: classes descending, then evaluations.
  for (std::size_t i = 1; i < list.moves.size(); ++i)
    EXPECT_GE(list.moves[i - 1].col, list.moves[i].col);
  EXPECT_EQ(list.openposcomm, "");
}

// Quality is (2*bl + dr) / games * 50. For example, bl 7, dr 1 over 10 games gives 15/10*50 = 75.
// The frequency is 10 games against c.others, e.g. 10/67 rounds to 15.
TEST_F(BookTest, ClassThresholdsOfQualityAndFrequency) {
  const auto next = Successors(Start());
  struct Case {
    int wh, dr, bl;  // of the successor's side to move (the opponent)
    int others;      // games of a second move, to set the frequency
    int qual, freq, col;
  };
  // qual 60 / freq 15 stays normal; qual 75 / freq 15 is good; 10 and 30
  // games give 25 and 75.
  for (const Case c : {Case{4, 0, 6, 57, 60, 15, 2}, Case{2, 1, 7, 57, 75, 15, 3},
                       Case{2, 2, 6, 30, 70, 25, 3}, Case{8, 2, 0, 30, 10, 25, 1}}) {
    TBook book;
    ASSERT_TRUE(book.Open(
        WriteBook({Record(next[0], c.wh, c.dr, c.bl, 0), Record(next[1], c.others, 0, 0, 0)})));
    TOpenMoves list;
    book.Lookup(kRussian, list, Start(), white);
    const auto& e = EntryFor(list, 0);
    EXPECT_EQ(e.qual, c.qual);
    EXPECT_EQ(e.freq, c.freq);
    EXPECT_EQ(e.col, c.col) << c.qual << "/" << c.freq;
  }
}

// Each broken Open fails, and the failed book then grades nothing.
TEST_F(BookTest, BrokenFilesAreNotUsed) {
  const auto next = Successors(Start());
  const auto good = WriteBook({Record(next[0], 1, 0, 0, 0), Record(next[1], 1, 0, 0, 0)});
  std::string bytes = Slurp(good.string());
  TBook book;
  // Fifty bytes is not a multiple of the 36-byte record, which the error text names.
  Spit(Path("short.cbk"), bytes.substr(0, 50));
  EXPECT_FALSE(book.Open(Path("short.cbk")));
  EXPECT_NE(book.Error().find("multiple of 36"), std::string::npos);
  // Moving the first record to the end keeps the length valid but breaks the key order.
  Spit(Path("unsorted.cbk"), bytes.substr(36) + bytes.substr(0, 36));
  EXPECT_FALSE(book.Open(Path("unsorted.cbk")));
  EXPECT_FALSE(book.Open(Path("missing.cbk")));
  TOpenMoves list;
  book.Lookup(kRussian, list, Start(), white);
  // After a failed Open, Lookup still lists the moves but gives every move class 0 and reports
  // "<NO BOOK>".
  EXPECT_EQ(list.openposcomm, "<NO BOOK>");
  for (const auto& e : list.moves) EXPECT_EQ(e.col, 0);
}

TEST_F(BookTest, CommentsAndMissingCommentLines) {
  TOpen r = Record(Start(), 0, 0, 0, 0);
  r.position = BookKey(Start(), white, kRussian);
  r.comm = 1;
  TOpen far = Record(Successors(Start())[0], 0, 0, 0, 0);
  far.comm = 9;
  Spit(Path("b.cbn"), "zero\r\nopening of the game\r\n");
  TBook book;
  ASSERT_TRUE(book.Open(WriteBook({r, far})));
  TOpenMoves list;
  book.Lookup(kRussian, list, Start(), white);
  EXPECT_EQ(list.openposcomm, "opening of the game");
  book.Lookup(kRussian, list, Successors(Start())[0], black);
  // Comment 9 is past the file's two lines, so the lookup falls back to this message.
  EXPECT_EQ(list.openposcomm, "CBN file not exists!");
}

// The only existing record is next[3], with sign 4. SetEval must insert the other keys in sorted
// place and update next[3] rather than add a second record.
TEST_F(BookTest, SettersInsertInOrderAndUpdateInPlace) {
  const auto next = Successors(Start());
  TBook book;
  ASSERT_TRUE(book.Open(WriteBook({Record(next[3], 0, 0, 0, 0)})));
  // Keys below, above and equal to what is there; above every record is the
  // case a naive insertion at the search's last place gets wrong.
  std::vector<TPackedBoardNew> keys;
  for (const auto& b : next) keys.push_back(BookKey(b, black, kRussian));
  for (std::size_t i = 0; i < keys.size(); ++i)
    ASSERT_TRUE(book.SetEval(keys[i], static_cast<std::int16_t>(i * 10)));
  ASSERT_TRUE(book.SetSign(keys[2], 6));
  // The count equals the number of keys, so no key was stored twice.
  EXPECT_EQ(book.Count(), static_cast<int>(keys.size()));
  TBook reread;
  ASSERT_TRUE(reread.Open(book.Path())) << reread.Error();  // still sorted
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TOpen r;
    ASSERT_TRUE(reread.Read(reread.Find(keys[i]), r));
    EXPECT_EQ(r.eval, static_cast<int>(i * 10));
    EXPECT_EQ(r.sign, i == 2 ? 6 : i == 3 ? 4 : 0);  // record 3 was there with sign 4
  }
}

// A game that reaches `plies` half-moves along the first legal moves.
TGame LineGame(int plies, std::uint8_t result) {
  TGame game;
  ClearGame(game, kRussian);
  game.StartBoard = PackBoard(StartPosition(kRussian));
  game.Header.Result = result;
  TBoard board = StartPosition(kRussian);
  bool black_to_move = false;
  int node = 0;
  for (int i = 0; i < plies; ++i) {
    TMoveList moves;
    GenerateMoves(board, black_to_move, moves, kRussian);
    if (moves.empty()) break;
    // The game always follows the last generated move; with no legal move it stops short of plies.
    node = AddMove(game, moves.back(), node, true);
    MakeMove(moves.back(), board, kRussian);
    black_to_move = !black_to_move;
  }
  return game;
}

// With max_moves 10, only the first 20 half-moves of each game are recorded. Both games follow the
// same line, so they share all 20 positions.
TEST_F(BookTest, BuildCountsResultsDoublesAndCaps) {
  std::vector<TGame> games = {LineGame(30, kResultWhiteWins), LineGame(30, kResultDraw)};
  TBookSource source{static_cast<int>(games.size()), [&](int i, TGame& g) {
                       g = games[static_cast<std::size_t>(i)];
                       return true;
                     }};
  TBookBuildOptions options;
  options.max_moves = 10;
  const auto path = Path("built.cbk");
  auto first = BuildBook(path, source, options);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.records, 20);  // both games share the line: half-moves 1..20
  TBook book;
  ASSERT_TRUE(book.Open(path));
  TOpen after_first;  // after White's first move Black is to move and lost
  const TGame& g = games[0];
  TBoard b = UnpackBoard(g.StartBoard);
  MakeMove(g.Moves[1], b, kRussian);
  ASSERT_TRUE(book.Read(book.Find(BookKey(b, black, kRussian)), after_first));
  // The White-win game adds one to bl and the draw one to dr, as seen from Black, the side to
  // move.
  EXPECT_EQ(after_first.bl, 1);
  EXPECT_EQ(after_first.dr, 1);
  EXPECT_EQ(after_first.wh, 0);
  EXPECT_EQ(after_first.eval, kNoBookEval);
  book.Close();

  // A build without options.clear adds to the counts already in the file, so every count doubles.
  ASSERT_TRUE(BuildBook(path, source, options).ok);
  ASSERT_TRUE(book.Open(path));
  TOpen doubled;
  ASSERT_TRUE(book.Read(book.Find(after_first.position), doubled));
  EXPECT_EQ(doubled.bl, 2);
  EXPECT_EQ(doubled.dr, 2);
  book.Close();

  // 40000 + 40000 draws stop at 65500.
  std::vector<TGame> many(40000, LineGame(2, kResultDraw));
  // Two builds of 40000 draws would reach 80000, above the 16-bit field's range. The count stops
  // at kBookCountCap instead.
  TBookSource lots{static_cast<int>(many.size()), [&](int i, TGame& out) {
                     out = many[static_cast<std::size_t>(i)];
                     return true;
                   }};
  ASSERT_TRUE(BuildBook(Path("cap.cbk"), lots, options).ok);
  ASSERT_TRUE(BuildBook(Path("cap.cbk"), lots, options).ok);
  ASSERT_TRUE(book.Open(Path("cap.cbk")));
  TOpen capped;
  ASSERT_TRUE(book.Read(1, capped));
  EXPECT_EQ(capped.dr, kBookCountCap);

  // Clearing starts the counts again but keeps a set evaluation.
  ASSERT_TRUE(book.SetEval(capped.position, 55));
  book.Close();
  // With clear set, the counts start from zero again (one build gives 40000), while the eval set
  // by SetEval stays.
  options.clear = true;
  ASSERT_TRUE(BuildBook(Path("cap.cbk"), lots, options).ok);
  ASSERT_TRUE(book.Open(Path("cap.cbk")));
  ASSERT_TRUE(book.Read(book.Find(capped.position), capped));
  EXPECT_EQ(capped.dr, 40000);
  EXPECT_EQ(capped.eval, 55);
}

// The cancel flag is raised before the build starts, so BuildBook must fail at once.
TEST_F(BookTest, CancelledBuildLeavesTheOldBook) {
  const auto path = WriteBook({Record(Start(), 1, 2, 3, 4)});
  const std::string before = Slurp(path.string());
  std::atomic<bool> cancel{true};
  TBookBuildOptions options;
  options.cancel = &cancel;
  TGame game = LineGame(10, kResultDraw);
  auto r = BuildBook(path,
                     {1,
                      [&](int, TGame& g) {
                        g = game;
                        return true;
                      }},
                     options);
  EXPECT_FALSE(r.ok);
  // The old book stays byte for byte, and no .tmp working file is left beside it.
  EXPECT_EQ(Slurp(path.string()), before);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

}  // namespace
}  // namespace kelvra
