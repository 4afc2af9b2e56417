#include "rules/bitboard64.h"

namespace kelvra {
namespace {

const std::uint8_t* BitTable(std::uint8_t type) {
  if (!HasMaskLayout(type)) return nullptr;
  switch (GameTypeRules[type].Squares) {
    case 32:
      return kBitOf32.data();
    case 40:
      return kBitOf40.data();
    default:
      return kBitOf50.data();
  }
}

constexpr std::array<std::array<std::uint8_t, 64>, 3> MakeSquareOfBit() {
  std::array<std::array<std::uint8_t, 64>, 3> table{};
  for (int s = 1; s <= 32; ++s)
    table[0][kBitOf32[static_cast<std::size_t>(s)]] = static_cast<std::uint8_t>(s);
  for (int s = 1; s <= 40; ++s)
    table[1][kBitOf40[static_cast<std::size_t>(s)]] = static_cast<std::uint8_t>(s);
  for (int s = 1; s <= 50; ++s)
    table[2][kBitOf50[static_cast<std::size_t>(s)]] = static_cast<std::uint8_t>(s);
  return table;
}
constexpr auto kSquareOfBit = MakeSquareOfBit();

constexpr std::uint64_t MaskOf(const std::uint8_t* bits, int n) {
  std::uint64_t m = 0;
  for (int s = 1; s <= n; ++s) m |= 1ull << bits[s];
  return m;
}
static_assert(MaskOf(kBitOf32.data(), 32) == kMask32);
static_assert(MaskOf(kBitOf40.data(), 40) == kMask40);
static_assert(MaskOf(kBitOf50.data(), 50) == kMask50);

}  // namespace

int BitOf(int square, std::uint8_t type) {
  const std::uint8_t* bits = BitTable(type);
  if (!bits || square < 1 || square > GameTypeRules[type].Squares) return -1;
  return bits[square];
}

int SquareOfBit(int bit, std::uint8_t type) {
  if (!HasMaskLayout(type) || bit < 0 || bit > 63) return 0;
  const int n = GameTypeRules[type].Squares;
  return kSquareOfBit[n == 32 ? 0 : (n == 40 ? 1 : 2)][static_cast<std::size_t>(bit)];
}

TBitBoard64 BoardToBit64(const TBoard& board, std::uint8_t type) {
  TBitBoard64 masks;
  const std::uint8_t* bits = BitTable(type);
  if (!bits) return masks;
  for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
    const std::uint64_t bit = 1ull << bits[s];
    const std::int8_t v = board[s];
    if (v > 0) masks.w |= bit;
    if (v < 0) masks.b |= bit;
    if (v == kWhiteKing || v == kBlackKing) masks.k |= bit;
  }
  return masks;
}

namespace {
std::int8_t CodeOf(const TBitBoard64& m, std::uint64_t bit) {
  const bool king = (m.k & bit) != 0;
  if (m.w & bit) return king ? kWhiteKing : kWhiteMan;
  if (m.b & bit) return king ? kBlackKing : kBlackMan;
  return kEmpty;
}
}  // namespace

TBoard Bit64toBoard(const TBitBoard64& masks, std::uint8_t type) {
  TBoard board;
  const std::uint8_t* bits = BitTable(type);
  if (!bits) return board;
  for (int s = 1; s <= GameTypeRules[type].Squares; ++s) board[s] = CodeOf(masks, 1ull << bits[s]);
  return board;
}

TBoard Bit64oldtoBoard(const TBitBoard64& masks) {
  TBoard board;
  // First bit of each run of squares: 1-4, 5-12, 13-20, 21-28, 29-32.
  constexpr int kRuns[][3] = {{1, 4, 0}, {5, 12, 5}, {13, 20, 14}, {21, 28, 23}, {29, 32, 32}};
  for (const auto& run : kRuns)
    for (int s = run[0]; s <= run[1]; ++s) board[s] = CodeOf(masks, 1ull << (run[2] + s - run[0]));
  return board;
}

void MirrorMasks(TBitBoard64& masks, std::uint8_t type) {
  if (!HasMaskLayout(type)) return;
  masks = Mirrored(masks, GameTypeRules[type].MirrorShift);
}

namespace {

constexpr std::uint64_t Binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  std::uint64_t r = 1;
  for (int i = 1; i <= k; ++i)
    r = r * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
  return r;
}

}  // namespace

const std::array<std::array<std::uint64_t, 65>, 65>& initC() {
  static const auto table = [] {
    std::array<std::array<std::uint64_t, 65>, 65> c{};
    for (int n = 0; n <= 64; ++n)
      for (int k = 0; k <= n; ++k)
        c[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)] =
            k == 0 || k == n ? 1
                             : c[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(k - 1)] +
                                   c[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(k)];
    return c;
  }();
  return table;
}

const std::array<std::array<std::uint64_t, 8>, 51>& inicntnum() {
  static const auto table = [] {
    std::array<std::array<std::uint64_t, 8>, 51> c{};
    for (int j = 0; j <= 50; ++j)
      for (int i = 0; i < 8; ++i)
        c[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = Binomial(j, i);
    return c;
  }();
  return table;
}

const std::array<std::uint16_t, 65536>& revinit() {
  return init64masks().reverse16;
}

const TMaskTables& init64masks() {
  static TMaskTables t;
  static const bool built = [] {
    for (int i = 0; i < 64; ++i) t.bit[static_cast<std::size_t>(i)] = 1ull << i;
    for (std::uint32_t v = 0; v < 65536; ++v) {
      t.popcount16[v] = static_cast<std::uint8_t>(std::popcount(v));
      t.highest16[v] = static_cast<std::uint8_t>(v ? 31 - std::countl_zero(v) : 0);
      t.reverse16[v] = static_cast<std::uint16_t>(ReverseBits(v) >> 48);
    }
    t.masks = {kMask32, kMask40, kMask50};
    initC();
    inicntnum();
    return true;
  }();
  (void)built;
  return t;
}

}  // namespace kelvra
