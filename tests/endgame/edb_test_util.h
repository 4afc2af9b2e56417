#pragma once

// Helpers for the endgame database tests: a private folder, positions from
// square lists, and a brute-force solver that computes distances to the end
// of the game by plain minimax over every position with few pieces.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "endgame/edb_gen.h"
#include "endgame/edb_men.h"
#include "rules/bitboard64.h"
#include "rules/maskgen.h"

namespace kelvra::testing {

namespace fs = std::filesystem;

// A private folder removed after the test.
class EdbTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        fs::temp_directory_path() / ("kelvra_edb_" + std::string(info->test_suite_name()) + "_" +
                                     std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Keeps the men table of the type's board for the whole test program, so
  // that the tests do not build it again and again.
  static void KeepMenTable(std::uint8_t type) {
    static std::vector<std::shared_ptr<const TMenTable>> kept;
    const auto table = SharedMenTable(EdbBoardOf(type).squares);
    if (std::find(kept.begin(), kept.end(), table) == kept.end()) kept.push_back(table);
  }

  TEdbGenOptions Options(std::uint8_t type, bool mtw) const {
    KeepMenTable(type);
    TEdbGenOptions o;
    o.type = type;
    o.root = dir_ / "ED";
    o.mtw = mtw;
    o.log_folder = dir_;
    return o;
  }

  fs::path dir_;
};

// A position from square numbers: white men, white kings, black men, black kings.
inline TBitBoard64 Position(std::uint8_t type, std::initializer_list<int> wm,
                            std::initializer_list<int> wk, std::initializer_list<int> bm,
                            std::initializer_list<int> bk) {
  TBitBoard64 p;
  for (int s : wm) p.w |= 1ull << BitOf(s, type);
  for (int s : wk) p.w |= 1ull << BitOf(s, type), p.k |= 1ull << BitOf(s, type);
  for (int s : bm) p.b |= 1ull << BitOf(s, type);
  for (int s : bk) p.b |= 1ull << BitOf(s, type), p.k |= 1ull << BitOf(s, type);
  return p;
}

struct BoardHash {
  std::size_t operator()(const TBitBoard64& p) const {
    std::uint64_t h = p.w * 0x9E3779B97F4A7C15ull;
    h ^= (p.b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= (p.k + 0x1234567ull) * 0x165667B19E3779F9ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Distances by minimax over every position of 2..max_pieces pieces (each
// side at least one, White to move), computed ply by ply: lost in 1 without
// a move (or without pieces), won in d when some move reaches a position lost
// in d - 1 or fewer (the first such d), lost in d when every move reaches a
// position won in d - 1 or fewer. Nothing here knows slices or indices.
class BruteSolver {
 public:
  BruteSolver(std::uint8_t type, int max_pieces) : type_(type) {
    const TEdbBoard board = EdbBoardOf(type);
    const int n = board.squares, row = board.per_row;
    // Every placement of 2..max_pieces pieces on distinct squares.
    std::vector<int> squares, kinds;
    auto add = [&] {
      TBitBoard64 p;
      for (std::size_t i = 0; i < squares.size(); ++i) {
        const std::uint64_t bit = 1ull << BitOf(squares[i], type);
        (kinds[i] < 2 ? p.w : p.b) |= bit;
        if (kinds[i] % 2) p.k |= bit;
      }
      if (p.w && p.b && PopCount(p.w) <= board.max_side && PopCount(p.b) <= board.max_side) {
        id_.emplace(p, static_cast<int>(pos_.size()));
        pos_.push_back(p);
      }
    };
    id_.reserve(max_pieces <= 3 ? 1u << 21 : 1u << 23);
    std::function<void(int)> place = [&](int from) {
      if (squares.size() >= 2) add();
      if (static_cast<int>(squares.size()) == max_pieces) return;
      for (int s = from; s <= n; ++s)
        for (int kind = 0; kind < 4; ++kind) {
          if (kind == 0 && s > n - row) continue;  // white man on its promotion row
          if (kind == 2 && s <= row) continue;     // black man on its promotion row
          squares.push_back(s);
          kinds.push_back(kind);
          place(s + 1);
          squares.pop_back();
          kinds.pop_back();
        }
    };
    place(1);
    Solve();
  }

  // 0 draw, odd lost in that many plies, even won; -1 outside the universe.
  int Value(const TBitBoard64& p) const {
    const auto it = id_.find(p);
    return it == id_.end() ? -1 : dist_[static_cast<std::size_t>(it->second)];
  }
  std::size_t Size() const { return pos_.size(); }
  const std::vector<TBitBoard64>& Positions() const { return pos_; }

 private:
  static constexpr int kNoPieces = -1;

  void Solve() {
    const unsigned shift = EdbBoardOf(type_).shift;
    std::vector<std::size_t> first(pos_.size() + 1);
    std::vector<int> succ;
    TMaskMoveList moves;
    for (std::size_t i = 0; i < pos_.size(); ++i) {
      first[i] = succ.size();
      GenerateMaskMoves(pos_[i], type_, moves);
      for (const TBitBoard64& q : moves) {
        const TBitBoard64 r = Mirrored(q, shift);
        if (r.w == 0) {
          succ.push_back(kNoPieces);
          continue;
        }
        const auto it = id_.find(r);
        ASSERT_NE(it, id_.end());
        succ.push_back(it->second);
      }
    }
    first[pos_.size()] = succ.size();
    dist_.assign(pos_.size(), 0);
    for (std::size_t i = 0; i < pos_.size(); ++i)
      if (first[i] == first[i + 1]) dist_[i] = 1;
    int quiet = 0;
    for (int d = 2; d < 400 && quiet < 2; ++d) {
      bool changed = false;
      for (std::size_t i = 0; i < pos_.size(); ++i) {
        if (dist_[i] != 0) continue;
        bool hit = d % 2 == 1;  // odd d: every move must reach a win within d - 1
        for (std::size_t e = first[i]; e < first[i + 1]; ++e) {
          const int s = succ[e];
          const int v = s == kNoPieces ? 1 : dist_[static_cast<std::size_t>(s)];
          const bool lost = v != 0 && v % 2 == 1 && v <= d - 1;
          const bool won = v != 0 && v % 2 == 0 && v <= d - 1;
          if (d % 2 == 0 && lost) {
            hit = true;
            break;
          }
          if (d % 2 == 1 && !won) {
            hit = false;
            break;
          }
        }
        if (hit) {
          dist_[i] = d;
          changed = true;
        }
      }
      quiet = changed ? 0 : quiet + 1;
    }
  }

  std::uint8_t type_;
  std::vector<TBitBoard64> pos_;
  std::vector<int> dist_;
  std::unordered_map<TBitBoard64, int, BoardHash> id_;
};

}  // namespace kelvra::testing
