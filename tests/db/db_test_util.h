#pragma once

// A temporary folder per test and file helpers for the database tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "game/game.h"

namespace kelvra::testing {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = FreshTestDir(std::string("db_") + info->test_suite_name());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::string Slurp(const std::string& path) { return testing::Slurp(path); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::filesystem::path dir_;
};

// Node-by-node comparison of two move trees in continuation order.
inline void ExpectSameTree(const TGame& a, int na, const TGame& b, int nb) {
  const auto ca = GetChildren(a, na), cb = GetChildren(b, nb);
  ASSERT_EQ(ca.size(), cb.size()) << "node " << na;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    const auto ia = static_cast<std::size_t>(ca[i]), ib = static_cast<std::size_t>(cb[i]);
    ASSERT_EQ(a.Moves[ia].lt, b.Moves[ib].lt);
    ASSERT_EQ(a.Moves[ia].mv, b.Moves[ib].mv);
    EXPECT_EQ(a.Moves[ia].flags, b.Moves[ib].flags);
    EXPECT_EQ(a.Moves[ia].comm, b.Moves[ib].comm);
    EXPECT_EQ(a.CommentsBef[ia], b.CommentsBef[ib]);
    EXPECT_EQ(a.CommentsAft[ia], b.CommentsAft[ib]);
    ExpectSameTree(a, ca[i], b, cb[i]);
  }
}

}  // namespace kelvra::testing
