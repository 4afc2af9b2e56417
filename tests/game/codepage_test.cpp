// Conversion of UTF-8 names into the single-byte code pages the game texts
// are kept in, with transliteration of what a page lacks.

#include "game/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra {
namespace {

TEST(CodePage, NamesOfTheCodePages) {
  EXPECT_EQ(CodePageName("1252"), "CP1252");
  EXPECT_EQ(CodePageName("cp1250"), "CP1250");
  EXPECT_EQ(CodePageName("Windows-1257"), "CP1257");
  EXPECT_EQ(CodePageName("windows1253"), "CP1253");
  for (const char* bad : {"", "1255", "utf-8", "cp", "12510"})
    EXPECT_EQ(CodePageName(bad), "") << bad;
}

// What each page keeps, what it spells without accents and what becomes "?".
TEST(CodePage, CharactersThePageLacksAreTransliterated) {
  struct Case {
    const char* page;
    std::string utf8;
    std::string back;  // the stored text read back as UTF-8
    std::uint64_t transliterated, replaced;
  };
  const std::vector<Case> cases = {
      {"CP1251", "Bert\xC3\xA8", "Berte", 1, 0},                 // è
      {"CP1251", "M\xC3\xBCller", "Muller", 1, 0},               // ü
      {"CP1251", "\xC5\x81\xC3\xB3\x64\xC5\xBA", "Lodz", 3, 0},  // Łódź
      {"CP1251", "Stra\xC3\x9F\x65", "Strasse", 1, 0},           // ß
      {"CP1251", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", 0, 0},
      {"CP1252", "Bert\xC3\xA8 M\xC3\xBCller", "Bert\xC3\xA8 M\xC3\xBCller", 0, 0},
      {"CP1252", "\xC5\x81\xC3\xB3\x64\xC5\xBA", "L\xC3\xB3\x64z", 2, 0},
      {"CP1252", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "Ivan", 4, 0},  // Cyrillic in Latin
      {"CP1250", "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC3\xA8", "\xC5\x81\xC3\xB3\x64\xC5\xBA e", 1, 0},
      {"CP1257", "\xC5\xA0ilut\xC4\x97 \xC3\xA8", "\xC5\xA0ilut\xC4\x97 e", 1, 0},
      {"CP1251", "\xE9\xAB\x98", "?", 0, 1},  // a Chinese character has no spelling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.utf8);
    TCodePageConverter converter(c.page);
    ASSERT_TRUE(converter.Valid());
    std::uint64_t replaced = 0, transliterated = 0;
    const std::string stored = converter.FromUtf8(c.utf8, replaced, &transliterated);
    EXPECT_EQ(converter.ToUtf8(stored), c.back);
    EXPECT_EQ(transliterated, c.transliterated);
    EXPECT_EQ(replaced, c.replaced);
  }
}

}  // namespace
}  // namespace kelvra
