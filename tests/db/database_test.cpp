#include "db/database.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../game/test_games.h"
#include "common/file_size_limit.h"
#include "db_test_util.h"
#include "rules/movegen.h"
#include "tool_test_util.h"

namespace kelvra {
namespace {

using testing::ExpectSameTree;
using testing::RandomGame;

// Games of every type with comments, signs, side lines, set-up positions
// and names, some spelled in another letter case.
std::vector<TGame> SampleGames(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<TGame> games;
  for (int i = 0; i < count; ++i) {
    const auto type = static_cast<std::uint8_t>(1 + i % kGameTypeCount);
    TGame g = RandomGame(type, 20 + i % 60, rng, true);
    g.WhiteName = i % 3 ? "Ivan" : "IVAN";
    g.BlackName = "Player " + std::to_string(i % 5);
    g.AnnotatorName = i % 2 ? "" : "Notes";
    g.Tournament = "Cup " + std::to_string(i % 4);
    g.Site = i % 2 ? "Riga" : "";
    g.Header.Result = static_cast<std::uint8_t>(i % 6);
    g.Header.Date = {static_cast<std::uint8_t>(i % 28), 3, 2001};
    g.Header.White.Rating = static_cast<std::uint16_t>(2000 + i);
    g.Header.Opening = i;
    g.Header.Medals = 7;
    g.CommentsAft[0] = i % 4 ? "" : "start comment";
    if (i % 7 == 3) {
      g.StartBoard = PackBoard(GeneratePosition(3, 3, 1, 1, type, rng));
      g.Header.FirstMove = black;
    }
    games.push_back(std::move(g));
  }
  return games;
}

using Database = testing::TempDir;

TEST_F(Database, NewDatabaseHasAnEmptyIndexAndAOneByteMainFile) {
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("empty.ksd")));
  EXPECT_EQ(db.Size(), 0);
  db.Close();
  EXPECT_EQ(Slurp(Path("empty.ksd")), "");
  EXPECT_EQ(Slurp(Path("empty.ksm")), std::string(1, '\x1E'));
  EXPECT_EQ(Slurp(Path("empty.ksn")), "");
  EXPECT_TRUE(DatabaseFilesExist(Path("empty.anything")));
  ASSERT_TRUE(db.Open(Path("empty"), false));
  EXPECT_EQ(db.Version(), 30);
  EXPECT_EQ(db.Size(), 0);
}

TEST_F(Database, GamesRoundTripAndRewritingGivesIdenticalFiles) {
  const std::vector<TGame> games = SampleGames(40, 1);
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("a.ksd")));
  for (TGame g : games) ASSERT_TRUE(db.WriteGame(g, 0, false));
  db.Close();

  ASSERT_TRUE(db.Open(Path("a.ksd"), false));
  ASSERT_EQ(db.Size(), static_cast<int>(games.size()));
  TKelvraDB copy;
  ASSERT_TRUE(copy.Create(Path("b.ksd")));
  TGame read;
  for (std::size_t i = 0; i < games.size(); ++i) {
    SCOPED_TRACE(i);
    const TGame& g = games[i];
    ASSERT_TRUE(db.ReadGame(static_cast<int>(i + 1), false, read));
    EXPECT_EQ(read.DBGameNo, static_cast<int>(i + 1));
    EXPECT_EQ(read.WhiteName, "IVAN");  // the first spelling stands for all
    EXPECT_EQ(read.BlackName, g.BlackName);
    EXPECT_EQ(read.AnnotatorName, g.AnnotatorName);
    EXPECT_EQ(read.Tournament, g.Tournament);
    EXPECT_EQ(read.Site, g.Site);
    EXPECT_EQ(read.StartBoard, g.StartBoard);
    EXPECT_EQ(read.Header.FirstMove, g.Header.FirstMove);
    EXPECT_EQ(read.Header.TypeOfGame, g.Header.TypeOfGame);
    EXPECT_EQ(read.Header.Date, g.Header.Date);
    EXPECT_EQ(read.Header.White.Rating, g.Header.White.Rating);
    EXPECT_EQ(read.Header.Opening, g.Header.Opening);
    EXPECT_EQ(read.Header.LastMove, g.Header.LastMove);
    EXPECT_EQ(read.Header.GameLength, std::min((MainLineLength(g) + 1) / 2, 255));
    EXPECT_EQ(read.CommentsAft[0], g.CommentsAft[0]);
    ExpectSameTree(g, 0, read, 0);
    ASSERT_EQ(testing::WriteGameRecord(copy, read, 0), static_cast<int>(i + 1));
  }
  copy.Close();
  db.Close();
  for (const char* ext : {".ksd", ".ksn", ".ksm"})
    EXPECT_EQ(Slurp(Path(std::string("a") + ext)), Slurp(Path(std::string("b") + ext))) << ext;
}

TEST_F(Database, NamesFileListsPlayersTournamentsAndSitesWithCrLf) {
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("n.ksd")));
  TGame g = testing::NewGame(kRussian);
  g.WhiteName = "Ivan";
  g.BlackName = "Petr\nNewline";
  g.Tournament = "Cup";
  g.Site = "Riga";
  ASSERT_TRUE(db.WriteGame(g, 0, true));
  g.WhiteName = "PETR\nNEWLINE";
  ASSERT_TRUE(db.WriteGame(g, 0, false));
  EXPECT_EQ(Slurp(Path("n.ksn")), "^Ivan\r\n^Petr Newline\r\n^\r\n*Cup\r\n@Riga\r\n");
  db.Close();

  // Unknown markers and empty lines are skipped; an index beyond a list reads "ERROR!!!".
  Spit(Path("n.ksn"), "^Ivan\r\n\r\n#junk\n^Petr\n*Cup\r\n");
  ASSERT_TRUE(db.Open(Path("n.ksd"), false));
  TQuickGameHeader q;
  ASSERT_TRUE(db.ReadHeader(2, q));
  EXPECT_EQ(q.WhiteName, "Petr");
  EXPECT_EQ(q.BlackName, "Petr");
  EXPECT_EQ(q.AnnotatorName, "ERROR!!!");
  EXPECT_EQ(q.Tournament, "Cup");
  EXPECT_EQ(q.Site, "ERROR!!!");
  EXPECT_EQ(db.Players().IndexOf("PETR"), 1);
}

TEST_F(Database, BlockLayoutOfParentsCapturesAndComments) {
  TGame g = testing::NewGame(kInternational);
  // Slots 1..257 in one line; slot 256 has parent 255 (one byte), slot 257
  // parent 256 (four bytes). Slot 1 captures 7 pieces, slot 2 eight.
  for (int s = 1; s <= 257; ++s) {
    TMove m;
    m.parent = s - 1;
    m.main = true;
    m.mv[0] = 31;
    m.mv[1] = 26;
    g.Moves.push_back(m);
    g.CommentsBef.emplace_back();
    g.CommentsAft.emplace_back();
  }
  g.Header.LastMove = 257;
  g.Moves[1].lt = 7;
  g.Moves[2].lt = 8;
  for (std::size_t k = 0; k < 15; ++k) g.Moves[1].mv[k] = static_cast<std::uint8_t>(k + 1);
  for (std::size_t k = 0; k < 17; ++k) g.Moves[2].mv[k] = static_cast<std::uint8_t>(k + 20);
  g.Moves[3].comm = 0x0102;
  g.CommentsBef[3] = "b";
  g.CommentsAft[3] = "aft";
  g.Moves[4].free = true;
  g.Moves[4].main = false;
  g.Moves[5].flags = 0x13;
  std::vector<std::uint8_t> block;
  EncodeGameBlock(g, block);

  std::vector<std::uint8_t> expected = {0, 0, 0};  // initial position, empty start comment
  expected.push_back(0x80 | 0x10 | 0x08 | 7);
  expected.push_back(0);  // parent
  expected.push_back(0);  // notation flags
  for (int k = 1; k <= 15; ++k) expected.push_back(static_cast<std::uint8_t>(k));
  expected.insert(expected.end(), {0x80 | 0x10, 1, 8, 0});
  for (int k = 20; k <= 36; ++k) expected.push_back(static_cast<std::uint8_t>(k));
  expected.insert(expected.end(), {0x80 | 0x20 | 0x10 | 0x08, 0x01, 0x02, 0, 1, 'b', 0, 3, 'a', 'f',
                                   't', 2, 0, 31, 26});
  expected.insert(expected.end(), {0x40 | 0x10 | 0x08, 3, 0, 31, 26});
  expected.insert(expected.end(), {0x80 | 0x10 | 0x08, 4, 0x13, 31, 26});
  ASSERT_GT(block.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(),
                                      block.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  // The last two slots: parent 255 in one byte, parent 256 in four.
  const std::vector<std::uint8_t> tail = {0x98, 255, 0, 31, 26, 0x88, 0, 0, 1, 0, 0, 31, 26};
  EXPECT_EQ(std::vector<std::uint8_t>(block.end() - 13, block.end()), tail);

  TGame back;
  ClearGame(back, kInternational);
  back.Header = g.Header;
  ASSERT_TRUE(DecodeGameBlock(block.data(), block.size(), back, kDbVersion));
  for (int s = 1; s <= 257; ++s) {
    const auto i = static_cast<std::size_t>(s);
    ASSERT_EQ(back.Moves[i], g.Moves[i]) << s;
    ASSERT_EQ(back.CommentsBef[i], g.CommentsBef[i]);
    ASSERT_EQ(back.CommentsAft[i], g.CommentsAft[i]);
  }
}

TEST_F(Database, ReplacingAGameAppendsItsBlockAndKeepsTheOldOne) {
  std::mt19937 rng(2);
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("r.ksd")));
  TGame long_game = RandomGame(kRussian, 60, rng, true);
  TGame other = RandomGame(kRussian, 10, rng, false);
  ASSERT_EQ(testing::WriteGameRecord(db, long_game, 0), 1);
  ASSERT_EQ(testing::WriteGameRecord(db, other, 0), 2);
  const std::string before = Slurp(Path("r.ksm"));
  const auto old_offset = long_game.Header.Offset;

  TGame short_game = RandomGame(kRussian, 4, rng, false);
  ASSERT_EQ(testing::WriteGameRecord(db, short_game, 1), 1);
  EXPECT_EQ(db.Size(), 2);
  EXPECT_EQ(short_game.Header.Offset, static_cast<std::int32_t>(before.size()));
  const std::string after = Slurp(Path("r.ksm"));
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_NE(short_game.Header.Offset, old_offset);

  TGame read;
  ASSERT_TRUE(db.ReadGame(1, false, read));
  ExpectSameTree(short_game, 0, read, 0);
  ASSERT_TRUE(db.ReadGame(2, false, read));
  ExpectSameTree(other, 0, read, 0);
  EXPECT_EQ(testing::WriteGameRecord(db, read, 3), 0);  // no record 3 to replace
}

// Bytes of the index record of game n.
std::string Record(const std::string& index, int n) {
  return index.substr(static_cast<std::size_t>(n - 1) * kHeaderBytes, kHeaderBytes);
}

TEST_F(Database, DamagedFilesAreReportedNotTrusted) {
  std::mt19937 rng(4);
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("h.ksd")));
  TGame g = RandomGame(kInternational, 40, rng, true);
  ASSERT_EQ(testing::WriteGameRecord(db, g, 0), 1);
  db.Close();
  const std::string index = Slurp(Path("h.ksd"));
  const std::string main = Slurp(Path("h.ksm"));

  struct Damage {
    const char* name;
    std::size_t at;  // offset in the index record
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Damage> damages = {
      {"length beyond the file", 72, {0xFF, 0xFF, 0xFF, 0x00}},
      {"negative length", 72, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"offset 0", 68, {0, 0, 0, 0}},
      {"huge LastMove", 60, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"negative LastMove", 60, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"LastMove the block cannot hold", 60, {0x00, 0x10, 0x00, 0x00}},
      {"unknown game type", 57, {13}},
      {"no game type", 57, {0}},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    std::string damaged = index;
    for (std::size_t k = 0; k < d.bytes.size(); ++k)
      damaged[d.at + k] = static_cast<char>(d.bytes[k]);
    Spit(Path("h.ksd"), damaged);
    ASSERT_TRUE(db.Open(Path("h.ksd"), false));
    TGame read;
    const TDbStatus status = db.ReadGame(1, false, read);
    EXPECT_TRUE(status.GameUnreadable());
    EXPECT_EQ(status.code(), d.at == 57 ? TDbErrc::kUnsupportedType : TDbErrc::kDamagedBlock);
    EXPECT_EQ(read.Header.LastMove, 0);
    db.Close();
  }

  // Truncated main file, and random bytes in the block: never a crash.
  Spit(Path("h.ksd"), index);
  Spit(Path("h.ksm"), main.substr(0, main.size() / 2));
  ASSERT_TRUE(db.Open(Path("h.ksd"), false));
  TGame read;
  EXPECT_EQ(db.ReadGame(1, false, read).code(), TDbErrc::kDamagedBlock);
  EXPECT_EQ(db.ReadGame(2, false, read).code(), TDbErrc::kOutOfRange);
  EXPECT_EQ(db.ReadGame(0, false, read).code(), TDbErrc::kOutOfRange);
  db.Close();
  for (int i = 0; i < 300; ++i) {
    std::string noisy = main;
    for (int k = 0; k < 4; ++k) noisy[1 + rng() % (noisy.size() - 1)] = static_cast<char>(rng());
    Spit(Path("h.ksm"), noisy);
    ASSERT_TRUE(db.Open(Path("h.ksd"), false));
    static_cast<void>(db.ReadGame(1, false, read));
    db.Close();
  }

  // A record cut short by an interrupted append is not counted.
  Spit(Path("h.ksm"), main);
  Spit(Path("h.ksd"), index + Record(index, 1).substr(0, 40));
  ASSERT_TRUE(db.Open(Path("h.ksd"), false));
  EXPECT_EQ(db.Size(), 1);
  db.Close();

  // A version byte outside 20..30 keeps the database closed.
  for (char version : {'\x13', '\x1F', '\x00'}) {
    Spit(Path("h.ksm"), std::string(1, version) + main.substr(1));
    EXPECT_EQ(db.Open(Path("h.ksd"), true).code(), TDbErrc::kWrongVersion);
    EXPECT_FALSE(db.IsOpen());
  }
  Spit(Path("h.ksm"), "");
  EXPECT_FALSE(db.Open(Path("h.ksd"), true));
}

TEST_F(Database, AFailedBlockWriteWritesNoIndexRecord) {
  std::mt19937 rng(6);
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("f.ksd")));
  TGame g = RandomGame(kRussian, 20, rng, false);
  ASSERT_EQ(testing::WriteGameRecord(db, g, 0), 1);
  const std::string index = Slurp(Path("f.ksd"));
  // The main file can no longer be written: appending and replacing fail,
  // and neither touches the index.
  {
    testing::FileSizeLimit limit(std::filesystem::file_size(Path("f.ksm")));
    for (const int n : {0, 1}) {
      const TDbStatus status = db.WriteGame(g, n, false);
      EXPECT_EQ(status.code(), TDbErrc::kWriteFailed) << n;
      EXPECT_NE(status.detail().find("f.ksm"), std::string::npos) << status.detail();
    }
  }
  EXPECT_EQ(db.Size(), 1);
  EXPECT_EQ(Slurp(Path("f.ksd")), index);
  TGame read;
  ASSERT_TRUE(db.ReadGame(1, false, read));
  ExpectSameTree(g, 0, read, 0);
}

// What a reader sees of game n: its header record and its block.
std::string Fingerprint(const TKelvraDB& db, int n) {
  TGame game;
  const TDbStatus status = db.ReadGame(n, false, game);
  if (!status) return "error " + status.detail();
  std::vector<std::uint8_t> block;
  EncodeGameBlock(game, block);
  const THeaderBytes header = EncodeHeader(game.Header);
  return std::string(header.begin(), header.end()) + game.WhiteName + game.Tournament +
         std::string(block.begin(), block.end());
}

TEST_F(Database, SeveralThreadsReadOneDatabaseAtOnce) {
  std::vector<TGame> games = SampleGames(300, 9);
  {
    TKelvraDB db;
    ASSERT_TRUE(db.Create(Path("r.ksd")));
    for (TGame& g : games) ASSERT_TRUE(db.WriteGame(g, 0, false));
  }
  TKelvraDB shared;
  ASSERT_TRUE(shared.Open(Path("r.ksd"), false));
  std::vector<std::string> expected;
  for (int n = 1; n <= shared.Size(); ++n) expected.push_back(Fingerprint(shared, n));

  // A list scrolling through the headers in blocks and loading games while
  // a worker reads every game from the other end: on one shared handle, and
  // with a handle per thread.
  for (const bool own_handles : {false, true}) {
    SCOPED_TRACE(own_handles ? "a handle per thread" : "one shared handle");
    std::vector<std::string> seen_by_list(expected.size()), seen_by_worker(expected.size());
    int header_mismatches = 0;
    auto list = [&](const TKelvraDB& db) {
      std::vector<TGameHeader> block;
      for (int round = 0; round < 3; ++round)
        for (int first = 1; first <= db.Size(); first += 37) {
          const int count = std::min(37, db.Size() - first + 1);
          if (!db.ReadHeaders(first, count, block)) {
            ++header_mismatches;
            continue;
          }
          for (int i = 0; i < count; ++i) {
            const THeaderBytes bytes = EncodeHeader(block[static_cast<std::size_t>(i)]);
            if (expected[static_cast<std::size_t>(first + i - 1)].compare(
                    0, bytes.size(), std::string(bytes.begin(), bytes.end())) != 0)
              ++header_mismatches;
          }
          seen_by_list[static_cast<std::size_t>(first - 1)] = Fingerprint(db, first);
        }
    };
    auto worker = [&](const TKelvraDB& db) {
      for (int n = db.Size(); n >= 1; --n)
        seen_by_worker[static_cast<std::size_t>(n - 1)] = Fingerprint(db, n);
    };
    if (own_handles) {
      std::thread a([&] {
        TKelvraDB db;
        if (db.Open(Path("r.ksd"), false)) list(db);
      });
      std::thread b([&] {
        TKelvraDB db;
        if (db.Open(Path("r.ksd"), false)) worker(db);
      });
      a.join();
      b.join();
    } else {
      std::thread a([&] { list(shared); });
      std::thread b([&] { worker(shared); });
      a.join();
      b.join();
    }
    EXPECT_EQ(header_mismatches, 0);
    EXPECT_TRUE(seen_by_worker == expected);
    for (std::size_t i = 0; i < expected.size(); i += 37) EXPECT_EQ(seen_by_list[i], expected[i]);
  }
}

TEST_F(Database, BatchedGamesAreReadableBeforeTheyAreWritten) {
  std::vector<TGame> games = SampleGames(5, 10);
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("b.ksd")));
  ASSERT_TRUE(db.WriteGame(games[0], 0, false));
  db.SetBatch(true);
  for (std::size_t i = 1; i < games.size(); ++i) ASSERT_TRUE(db.WriteGame(games[i], 0, false));
  EXPECT_EQ(Slurp(Path("b.ksd")).size(), kHeaderBytes);  // the batch is still in memory
  std::vector<TGameHeader> headers;
  ASSERT_TRUE(db.ReadHeaders(1, 5, headers));
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    TGame read;
    ASSERT_TRUE(db.ReadGame(n, false, read));
    ExpectSameTree(games[static_cast<std::size_t>(n - 1)], 0, read, 0);
    EXPECT_EQ(headers[static_cast<std::size_t>(n - 1)].Offset, read.Header.Offset);
  }
  ASSERT_TRUE(db.FlushAppends());
  EXPECT_EQ(Slurp(Path("b.ksd")).size(), 5 * kHeaderBytes);
}

TEST_F(Database, OpeningAMissingDatabaseCreatesNothing) {
  TKelvraDB db;
  EXPECT_EQ(db.Open(Path("new.ksd"), true).code(), TDbErrc::kMissing);
  EXPECT_FALSE(DatabaseFilesExist(Path("new")));
  ASSERT_TRUE(db.Create(Path("new.ksd")));
  db.Close();
  EXPECT_TRUE(db.Open(Path("new.ksd"), true));
}

TEST_F(Database, WriteIndexRecordChangesOnlyTheHeader) {
  std::mt19937 rng(8);
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("w.ksd")));
  TGame g = RandomGame(kRussian, 30, rng, true);
  ASSERT_TRUE(db.WriteGame(g, 0, false));
  const std::string main = Slurp(Path("w.ksm"));
  TQuickGameHeader q;
  EXPECT_TRUE(db.ReadHeader(1, q));
  q.WhiteName = "New name";
  q.Header.Result = kResultBlackWins;
  ASSERT_TRUE(db.WriteIndexRecord(1, q));
  EXPECT_EQ(Slurp(Path("w.ksm")), main);
  EXPECT_NE(Slurp(Path("w.ksn")).find("^New name\r\n"), std::string::npos);
  TGame read;
  ASSERT_TRUE(db.ReadGame(1, false, read));
  EXPECT_EQ(read.WhiteName, "New name");
  EXPECT_EQ(read.Header.Result, kResultBlackWins);
  ExpectSameTree(g, 0, read, 0);
}

// ------------------------------------------------------------ old layout

void Put(std::string& s, std::size_t at, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// One 52-byte record of the old index.
std::string OldRecord(int white, int black, int annotator, int type, int last_move, int offset,
                      int length) {
  std::string r(kOldHeaderBytes, '\0');
  Put(r, 0, static_cast<unsigned>(white), 2);
  Put(r, 4, 1900, 2);  // white rating
  Put(r, 8, static_cast<unsigned>(black), 2);
  Put(r, 16, static_cast<unsigned>(annotator), 2);
  Put(r, 22, 4, 1);  // round
  Put(r, 24, 9, 1);  // day
  Put(r, 25, 5, 1);  // month
  Put(r, 26, 1987, 2);
  Put(r, 33, static_cast<unsigned>(type), 1);
  Put(r, 34, 1, 1);  // result
  Put(r, 36, static_cast<unsigned>(last_move), 2);
  Put(r, 40, static_cast<unsigned>(offset), 4);
  Put(r, 44, static_cast<unsigned>(length), 4);
  Put(r, 48, 300, 2);  // opening
  return r;
}

TEST_F(Database, OldDatabaseIsConvertedOnlyWhenAsked) {
  // Game 1, Russian from the initial position: c3-d4 (10-14), then f6-g5
  // (23-20) with a sign, the comment "hi" and a two-byte parent.
  const std::string block1 = {0, '\x98', 0, 10,  14,  '\xA8', 0, 2,  0,
                              0, 0,      2, 'h', 'i', 0,      1, 23, 20};
  // Game 2, International from a set-up position in 17 bytes: a white man on
  // square 1, a black man on square 50; no moves.
  std::string block2(18, static_cast<char>(62));
  block2[0] = 1;
  block2[1] = static_cast<char>(62 + 5);
  block2[17] = static_cast<char>(62 - 25);
  const std::string main = std::string(1, '\x19') + block1 + block2;
  const std::string index =
      OldRecord(0, 1, 2, kRussian, 2, 1, static_cast<int>(block1.size())) +
      OldRecord(1, 0, 2, kInternational, 0, 1 + static_cast<int>(block1.size()),
                static_cast<int>(block2.size()));
  // The base name may hold a dot of its own.
  for (const std::string name : {"old", "old.v1"}) {
    SCOPED_TRACE(name);
    Spit(Path(name + ".ksd"), index);
    Spit(Path(name + ".ksm"), main);
    Spit(Path(name + ".ksn"), "^Ivan\r\n^Petr\r\n^\r\n*Cup\r\n@Riga\r\n");

    TKelvraDB db;
    EXPECT_FALSE(db.Open(Path(name + ".ksd"), false));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(Slurp(Path(name + ".ksm")), main);

    ASSERT_TRUE(db.Open(Path(name + ".ksd"), true));
    EXPECT_EQ(db.Version(), 30);
    EXPECT_EQ(db.Size(), 2);
    EXPECT_EQ(Slurp(Path(name + ".ksd.old")), index);
    EXPECT_EQ(Slurp(Path(name + ".ksm.old")), main);
    EXPECT_FALSE(std::filesystem::exists(Path(name + "_new.ksd")));

    TGame g;
    ASSERT_TRUE(db.ReadGame(1, false, g));
    EXPECT_EQ(g.WhiteName, "Ivan");
    EXPECT_EQ(g.BlackName, "Petr");
    EXPECT_EQ(g.Tournament, "Cup");
    EXPECT_EQ(g.Site, "Riga");
    EXPECT_EQ(g.Header.White.Rating, 1900);
    EXPECT_EQ(g.Header.Date, (TGameDate{9, 5, 1987}));
    EXPECT_EQ(g.Header.Round, 4);
    EXPECT_EQ(g.Header.Opening, 300);
    EXPECT_EQ(g.Header.Result, kResultWhiteWins);
    ASSERT_EQ(g.Header.LastMove, 2);
    EXPECT_EQ(g.Moves[1].mv[0], 10);
    EXPECT_EQ(g.Moves[1].mv[1], 14);
    EXPECT_EQ(g.Moves[2].parent, 1);
    EXPECT_EQ(g.Moves[2].comm, 2);
    EXPECT_EQ(g.CommentsAft[2], "hi");
    EXPECT_FALSE(ValidateMoveTree(g, true));

    ASSERT_TRUE(db.ReadGame(2, false, g));
    const TBoard board = UnpackBoard(g.StartBoard);
    EXPECT_EQ(CountPieces(board).All, 2);
    EXPECT_EQ(board[1], kWhiteMan);
    EXPECT_EQ(board[50], kBlackMan);
    EXPECT_EQ(g.WhiteName, "Petr");
  }
  // Converting old.v1 left the database named old alone.
  TKelvraDB first;
  ASSERT_TRUE(first.Open(Path("old.ksd"), false));
  EXPECT_EQ(first.Size(), 2);
}

TEST_F(Database, AFailedConversionLeavesTheOldDatabase) {
  const std::string block(3, '\0');  // Russian from the initial position, no moves
  const std::string index = OldRecord(0, 0, 0, kRussian, 0, 1, 3);
  const std::string main = std::string(1, '\x19') + block;
  Spit(Path("old.ksd"), index);
  Spit(Path("old.ksm"), main);
  Spit(Path("old.ksn"), "^Ivan\r\n");
  // The main file cannot be moved aside: a folder holds its ".old" name.
  std::filesystem::create_directories(Path("old.ksm.old/x"));
  TKelvraDB db;
  EXPECT_EQ(db.Open(Path("old.ksd"), true).code(), TDbErrc::kConvertFailed);
  EXPECT_EQ(Slurp(Path("old.ksd")), index);
  EXPECT_EQ(Slurp(Path("old.ksm")), main);
  EXPECT_EQ(Slurp(Path("old.ksn")), "^Ivan\r\n");
  for (const char* gone :
       {"old.ksd.old", "old.ksn.old", "old_new.ksd", "old_new.ksn", "old_new.ksm"})
    EXPECT_FALSE(std::filesystem::exists(Path(gone))) << gone;
}

}  // namespace
}  // namespace kelvra
