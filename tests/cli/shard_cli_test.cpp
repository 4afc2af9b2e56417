// Runs split into shards for batch systems: the shard arithmetic and the
// merges that join the parts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/registry.h"
#include "cli/shard.h"
#include "cli_test_util.h"
#include "common/test_dir.h"
#include "engine/train.h"
#include "rules/game_types.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::CliRun;

TEST(Shard, EveryNumberInExactlyOneShard) {
  for (int total : {0, 1, 2, 7, 20, 99, 1000})
    for (int n : {1, 2, 3, 7, 20, 33}) {
      std::vector<int> owner(static_cast<std::size_t>(total) + 1, 0);
      int smallest = total, largest = 0, next = 1;
      for (int k = 1; k <= n; ++k) {
        const ShardRange r = RangeOfShard(total, {k, n});
        EXPECT_EQ(r.first, next) << total << " " << k << "/" << n << ": consecutive blocks";
        for (int i = r.first; i <= r.last; ++i) ++owner[static_cast<std::size_t>(i)];
        const int size = r.last - r.first + 1;
        smallest = std::min(smallest, size);
        largest = std::max(largest, size);
        next = r.last + 1;
      }
      for (int i = 1; i <= total; ++i)
        EXPECT_EQ(owner[static_cast<std::size_t>(i)], 1) << i << " of " << total << " in " << n;
      EXPECT_LE(largest - smallest, 1) << total << " in " << n << ": equal parts";
    }
  // Large runs do not overflow.
  const ShardRange last = RangeOfShard(2000000000, {99999, 100000});
  EXPECT_EQ(last.last, 2000000000 - 20000);
}

TEST(Shard, ParsesKOfN) {
  EXPECT_EQ(ParseShard("3/8").k, 3);
  EXPECT_EQ(ParseShard("3/8").n, 8);
  for (const char* bad : {"", "0/4", "5/4", "1/0", "2", "1/2x", "-1/2", "a/b", "1/100001"})
    EXPECT_THROW(ParseShard(bad), InputError) << bad;
}

class MergeParts : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvra::testing::FreshTestDir("merge_parts"); }
  void TearDown() override { fs::remove_all(dir_); }

  // A self-play file holding the given game numbers (one position each).
  std::string Part(const std::string& name, const std::vector<std::uint32_t>& numbers,
                   std::int16_t score = 0) {
    const std::string path = (dir_ / name).string();
    TSelfPlayWriter writer;
    std::vector<std::uint32_t> done;
    EXPECT_EQ(writer.Open(path, kRussian, done), "");
    for (std::uint32_t n : numbers) {
      TSelfPlayGame g;
      g.number = n;
      TTrainPosition p;
      p.pos.w = n;
      p.score = score;
      g.positions.push_back(p);
      EXPECT_EQ(writer.Append(g), "");
    }
    return path;
  }
  std::vector<std::uint32_t> Numbers(const std::string& path) {
    std::vector<TSelfPlayGame> games;
    EXPECT_EQ(ReadSelfPlayFile(path, kRussian, games), "");
    std::vector<std::uint32_t> numbers;
    for (const auto& g : games) numbers.push_back(g.number);
    return numbers;
  }
  fs::path dir_;
};

TEST_F(MergeParts, SelfPlayPartsJoinOnceEach) {
  const std::string a = Part("a.sp", {3, 1, 2}), b = Part("b.sp", {4, 5, 3});
  const std::string out = (dir_ / "all.sp").string();
  const CliRun r = Cli({"merge-selfplay", "--type", "russian", "--out", out, "--games", "5", a, b});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "merged 5 games, positions 5, 1 found twice and kept once\n");
  EXPECT_EQ(Numbers(out), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));

  // Failures name what is wrong and leave the joined file as it was.
  const std::string other = Part("c.sp", {3}, 7);
  struct Bad {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Bad> bad = {
      {{a, (dir_ / "gone.sp").string()}, "missing part " + (dir_ / "gone.sp").string()},
      {{a, b, "--games", "6"}, "1 of the 6 games are in no part (6)"},
      {{a, other}, "game 3 differs between " + a + " and " + other},
  };
  for (const Bad& c : bad) {
    std::vector<std::string> args = {"merge-selfplay", "--type", "russian", "--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun failed = Cli(args);
    EXPECT_EQ(failed.code, 2) << c.message;
    EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
  }
  EXPECT_EQ(Numbers(out), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(MergeParts, DbMergeRefusesMissingAndRepeatedParts) {
  const std::string base = (dir_ / "all").string();
  const std::string pdn = std::string(KELVRA_TEST_DATA) + "/three_games.pdn";
  ASSERT_EQ(Cli({"import-pdn", pdn, "--db", base}).code, 0);
  const std::string gone = (dir_ / "part2.ksd").string();
  CliRun r = Cli({"db", "merge", base, pdn, gone});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("missing " + gone + "; nothing merged"), std::string::npos) << r.err;
  r = Cli({"db", "merge", base, pdn, pdn});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("is named twice"), std::string::npos) << r.err;
  r = Cli({"db", "merge", base, pdn});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("merged 3 games, 6 games in the database"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kelvra::cli
