#pragma once

// The learned evaluation of search generation 2. The board is cut into
// overlapping regions of two neighbouring rows by four squares; the men in a
// region (empty / own man / opposing man on each of its eight squares) index
// a weight table of 3^8 entries per region. Besides the regions: men, kings,
// tempo (how far the men have advanced) and mobility (free squares in front
// of the men). Every term has an opening and an endgame weight, blended by
// the share of pieces still on the board.
//
// Both sides are scored with the same weights, each from its own side of the
// board (the opponent's terms are read on the mirrored position), and the
// score is the difference: turning the board and the colours turns the sign
// exactly.
//
// Weights live in a file per game type ("<TypeName>.kpw" under Weights/ in
// the program folder), little-endian:
//
//   offset size
//        0    4  "KPW1"
//        4    2  version (1)
//        6    1  game type code
//        7    1  feature layout (1: the regions and terms above)
//        8    4  number of regions
//       12    4  entries per region (6561)
//       16    4  number of scalar terms (4)
//       20    4  number of phases (2)
//       24    4  number of weights that follow
//       28    4  CRC-32 of the weight bytes
//       32  4*n  weights, 32-bit floats, phase-major: [phase][regions x entries, scalars]
//
// A file whose header does not match the type's layout, whose length or
// checksum is wrong, or that holds a value that is not finite is refused.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rules/bitboard64.h"

namespace kelvra {

inline constexpr int kPatternRegionSquares = 8;
inline constexpr int kPatternRegionEntries = 6561;  // 3^8
inline constexpr int kPatternScalars = 4;           // men, kings, tempo, mobility
inline constexpr int kPatternPhases = 2;            // opening, endgame
inline constexpr std::uint16_t kPatternVersion = 1;
inline constexpr std::uint8_t kPatternLayout = 1;

// Region and square geometry of one game type's board.
struct TPatternGeometry {
  std::uint8_t type = 0;
  int squares = 0, per_row = 0, rows = 0;
  std::vector<std::array<int, kPatternRegionSquares>> regions;  // bits of each region's squares
  std::array<int, 64> row_of_bit{};                             // 0 = own back row
  std::array<std::uint64_t, 64> ahead{};                        // squares a man on the bit moves to
  // The evaluation's fast form: a region's four squares of a row are
  // consecutive bits, so each region is two 4-bit fields of the board. The
  // distinct fields start at these bits, and each region names its two
  // fields by index; the bits of each row (row 0 = White's back row).
  // Black's side is read on the board as it stands: its fields start at the
  // mirrored bits (their digits in reverse order) and its rows count from
  // the other edge.
  std::vector<std::uint8_t> field_shifts, black_field_shifts;
  std::vector<std::array<std::uint8_t, 2>> region_fields;
  std::array<std::uint64_t, 16> row_masks{}, black_row_masks{};
  int Regions() const { return static_cast<int>(regions.size()); }
  // Weights per phase and in all.
  int PhaseWeights() const { return Regions() * kPatternRegionEntries + kPatternScalars; }
  int Weights() const { return kPatternPhases * PhaseWeights(); }
};

// The geometry of a type with a 64-bit form; nullptr for any other.
const TPatternGeometry* PatternGeometry(std::uint8_t type);

// The active features of one side of a position (that side as White): the
// region entries it sets and its scalar terms.
struct TSideFeatures {
  std::vector<int> entries;  // index into one phase's weights: region * 6561 + pattern
  std::array<float, kPatternScalars> scalars{};
};
void SideFeatures(const TPatternGeometry& g, const TBitBoard64& p, TSideFeatures& out);
// The opening share of a position: pieces on the board over the start count,
// at most 1.
float OpeningShare(const TPatternGeometry& g, const TBitBoard64& p);

struct TPatternWeights {
  std::uint8_t type = 0;
  std::vector<float> w;  // Weights() values, phase-major
  // Integer copies in hundredths of a man x 16 for the search, in the order
  // PatternEvaluate reads them: the two phases of each region entry side by
  // side (16 bits each, a region weight held within +-2047 hundredths, which
  // keeps the table in the cache), then the scalar terms phase by phase.
  std::vector<std::int16_t> region_fixed;
  std::array<std::int32_t, kPatternPhases * kPatternScalars> scalar_fixed{};
  void Prepare();  // fills the integer copies from w
};

// Zero weights with the men and kings terms set to 100 and 300.
TPatternWeights InitialPatternWeights(std::uint8_t type);

// Score of a position with White to move, hundredths of a man from White's
// view, within -1300..1300; ply - 2001 when White has no piece.
int PatternEvaluate(const TPatternWeights& weights, const TBitBoard64& p, int ply);
// The same in floating point without limits: what training fits.
double PatternScore(const TPatternGeometry& g, std::span<const float> w, const TBitBoard64& p);

// File form.
std::vector<std::uint8_t> EncodePatternWeights(const TPatternWeights& weights);
// Empty error: read. Otherwise the reason the bytes were refused.
std::string DecodePatternWeights(std::span<const std::uint8_t> bytes, std::uint8_t type,
                                 TPatternWeights& out);
std::string ReadPatternWeights(const std::filesystem::path& file, std::uint8_t type,
                               TPatternWeights& out);
// Written to a temporary name and renamed; false with error on failure.
bool WritePatternWeights(const std::filesystem::path& file, const TPatternWeights& weights,
                         std::string& error);

// Weights/<TypeName>.kpw inside the program folder.
std::filesystem::path PatternWeightsFile(const std::filesystem::path& program_folder,
                                         std::uint8_t type);

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace kelvra
