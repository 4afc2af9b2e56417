#include "io/bytes.h"

#include <gtest/gtest.h>

namespace kelvra::io {
namespace {

TEST(BytesTest, LittleEndianFieldsRoundTrip) {
  std::uint8_t b[8] = {};
  PutLE16(b, 0xBEEF);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(GetLE16(b), 0xBEEF);
  PutLE32(b, 0x80000001u);
  EXPECT_EQ(GetLE32(b), 0x80000001u);
  std::string s;
  AppendLE64(s, 0x0102030405060708ull);
  EXPECT_EQ(GetLE64(reinterpret_cast<const std::uint8_t*>(s.data())), 0x0102030405060708ull);
}

TEST(BytesTest, ReaderFailsForGoodPastTheEnd) {
  const std::uint8_t data[] = {0x01, 0x02, 0x03, 'h', 'i'};
  ByteReader in(data, sizeof data);
  EXPECT_EQ(in.Big(2), 0x0102u);
  EXPECT_EQ(in.Little(1), 0x03u);
  std::string text = "kept";
  EXPECT_FALSE(in.Text(text, 3));  // two bytes left
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(in.Failed());
  EXPECT_EQ(in.U8(), 0);  // stays failed although bytes are left
  EXPECT_EQ(in.Left(), 2u);

  ByteReader whole(data, sizeof data);
  std::uint8_t out[5];
  EXPECT_TRUE(whole.Bytes(out, 5));
  EXPECT_EQ(whole.Left(), 0u);
  EXPECT_FALSE(whole.Failed());
}

}  // namespace
}  // namespace kelvra::io
