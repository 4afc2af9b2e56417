// The WDL run-length coding and the MTW block coding of the database files.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "endgame/edb_file.h"
#include "endgame/edb_work.h"

namespace kelvra {
namespace {

// The 2-bit symbols of a coded block, first symbol in the lowest bits.
std::vector<int> Symbols(const std::vector<std::uint8_t>& bytes) {
  std::vector<int> s;
  for (std::uint8_t b : bytes)
    for (int i = 0; i < 4; ++i) s.push_back(b >> (2 * i) & 3);
  return s;
}

std::vector<std::uint8_t> CodedRun(std::uint64_t length, int value) {
  std::vector<std::uint8_t> out;
  TWdlWriter w(out);
  w.Run(length, value);
  w.Flush();
  return out;
}

struct RunCase {
  std::uint64_t length;
  std::vector<int> symbols;  // for value 2, without the padding of the last byte
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << "run of " << c.length;
}

class WdlRuns : public ::testing::TestWithParam<RunCase> {};

// Runs at the boundaries of the item kinds: single values up to 4, then
// 3,0,a,v (5..8), 3,1,a,b,v (9..24), 3,2,a,b,c,v (25..88),
// 3,3,a,b,c,d,e,f,v (89..4184); longer runs are 4184-runs and the rest.
TEST_P(WdlRuns, CodedAtTheBoundaries) {
  const RunCase& c = GetParam();
  const auto bytes = CodedRun(c.length, 2);
  auto symbols = Symbols(bytes);
  ASSERT_GE(symbols.size(), c.symbols.size());
  EXPECT_LT(symbols.size() - c.symbols.size(), 4u);  // at most one partial byte
  symbols.resize(c.symbols.size());
  EXPECT_EQ(symbols, c.symbols);
  for (std::uint32_t k = 0; k < c.length; ++k) {
    int v = -1;
    ASSERT_TRUE(DecodeWdl(bytes.data(), bytes.size(), k, v)) << k;
    ASSERT_EQ(v, 2) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, WdlRuns,
    ::testing::Values(RunCase{1, {2}}, RunCase{4, {2, 2, 2, 2}}, RunCase{5, {3, 0, 0, 2}},
                      RunCase{8, {3, 0, 3, 2}}, RunCase{9, {3, 1, 0, 0, 2}},
                      RunCase{24, {3, 1, 3, 3, 2}}, RunCase{25, {3, 2, 0, 0, 0, 2}},
                      RunCase{88, {3, 2, 3, 3, 3, 2}}, RunCase{89, {3, 3, 0, 0, 0, 0, 0, 0, 2}},
                      RunCase{4184, {3, 3, 3, 3, 3, 3, 3, 3, 2}},
                      RunCase{4185, {3, 3, 3, 3, 3, 3, 3, 3, 2, 2}},
                      RunCase{4189, {3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 0, 0, 2}},
                      RunCase{8368, {3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 2}}));

// Runs one past a boundary are one item longer or use the next item kind,
// and the position after the run belongs to the next run.
TEST(WdlCoding, RunsMeetExactly) {
  for (std::uint64_t length : {4u, 5u, 8u, 9u, 24u, 25u, 88u, 89u, 4184u, 4185u}) {
    std::vector<std::uint8_t> values(length, 1);
    values.push_back(0);
    values.push_back(2);
    const auto block = EncodeWdlBlock(values.data(), values.size());
    for (std::uint32_t k = 0; k < values.size(); ++k) {
      int v = -1;
      ASSERT_TRUE(DecodeWdl(block.data(), block.size(), k, v));
      ASSERT_EQ(v, values[k]) << length << " at " << k;
    }
  }
}

TEST(WdlCoding, RandomBlocksRoundTrip) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint8_t> values;
    while (values.size() < 8192) {
      const int v = static_cast<int>(rng() % 3);
      const std::size_t n =
          std::min<std::size_t>(8192 - values.size(), 1 + rng() % (round % 2 ? 5000 : 30));
      values.insert(values.end(), n, static_cast<std::uint8_t>(v));
    }
    const auto block = EncodeWdlBlock(values.data(), values.size());
    for (std::uint32_t k = 0; k < values.size(); k += 1 + rng() % 7) {
      int v = -1;
      ASSERT_TRUE(DecodeWdl(block.data(), block.size(), k, v));
      ASSERT_EQ(v, values[k]);
    }
  }
}

// A block whose symbols end before the position, or with an item whose
// value is 3, is reported, never read past its end.
TEST(WdlCoding, MalformedBlocksAreRejected) {
  int v = -1;
  EXPECT_FALSE(DecodeWdl(nullptr, 0, 0, v));
  const auto run = CodedRun(4184, 1);            // 9 symbols: 3 bytes with padding
  EXPECT_FALSE(DecodeWdl(run.data(), 2, 0, v));  // cut inside the item
  EXPECT_TRUE(DecodeWdl(run.data(), run.size(), 4183, v));
  const std::uint8_t bad[] = {0xFF, 0xFF, 0xFF};  // runs of value 3
  EXPECT_FALSE(DecodeWdl(bad, sizeof bad, 0, v));
  const std::uint8_t single[] = {0x02};  // one win, then three draws of padding
  EXPECT_TRUE(DecodeWdl(single, 1, 0, v));
  EXPECT_EQ(v, 2);
  EXPECT_FALSE(DecodeWdl(single, 1, 4, v));
}

TEST(MtwCoding, BlocksInflateToExactlyTheirLength) {
  std::vector<std::uint8_t> values(2048);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i % 7 * 3);
  std::vector<std::uint8_t> z;
  ASSERT_TRUE(DeflateBlock(values.data(), values.size(), z));
  EXPECT_EQ(z[0] & 0x0F, 8);  // a zlib stream (RFC 1950): deflate
  std::vector<std::uint8_t> out(2048);
  ASSERT_TRUE(InflateBlock(z.data(), z.size(), out.data(), out.size()));
  EXPECT_EQ(out, values);
  // Asked for fewer or more bytes than the stream holds, or cut short.
  EXPECT_FALSE(InflateBlock(z.data(), z.size(), out.data(), 2047));
  std::vector<std::uint8_t> more(2049);
  EXPECT_FALSE(InflateBlock(z.data(), z.size(), more.data(), more.size()));
  EXPECT_FALSE(InflateBlock(z.data(), z.size() - 1, out.data(), out.size()));
  std::vector<std::uint8_t> garbage(z.size(), 0xA5);
  EXPECT_FALSE(InflateBlock(garbage.data(), garbage.size(), out.data(), out.size()));
}

struct FillCase {
  std::vector<std::uint8_t> in, out;
};
void PrintTo(const FillCase& c, std::ostream* os) {
  for (int v : c.in) *os << v;
}

class WdlFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(WdlFill, FreeRunsTakeTheLongerNeighbour) {
  auto v = GetParam().in;
  FillFreeWdl(v);
  EXPECT_EQ(v, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WdlFill,
    ::testing::Values(FillCase{{3, 3, 3}, {0, 0, 0}},              // all free: runs of 0
                      FillCase{{3, 3, 2, 2}, {2, 2, 2, 2}},        // at the start: the value after
                      FillCase{{1, 3, 3}, {1, 1, 1}},              // at the end: the value before
                      FillCase{{1, 1, 3, 2, 2}, {1, 1, 1, 2, 2}},  // equal runs: the value before
                      FillCase{{1, 3, 2, 2}, {1, 2, 2, 2}},        // longer after: the value after
                      FillCase{{1, 1, 3, 2, 3, 0},
                               {1, 1, 1, 2, 2, 0}},  // filled values count as before
                      FillCase{{2, 3, 3, 2}, {2, 2, 2, 2}}));

TEST(MtwFill, FreeBytesTakeTheMostFrequentOtherValue) {
  std::vector<std::uint8_t> block = {5, 255, 7, 7, 5, 255, 9};
  FillFreeMtw(block);
  EXPECT_EQ(block, (std::vector<std::uint8_t>{5, 5, 7, 7, 5, 5, 9}));  // 5 and 7 tie: the lower
  std::vector<std::uint8_t> free(10, 255);
  FillFreeMtw(free);
  EXPECT_EQ(free, std::vector<std::uint8_t>(10, 0));
}

}  // namespace
}  // namespace kelvra
