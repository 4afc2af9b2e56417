#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/test_dir.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using kelvra::testing::FreshTestDir;
using kelvra::testing::Slurp;
using kelvra::testing::WriteBytes;

// UTF-16LE bytes of an ASCII text.
std::string Wide(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FreshTestDir("ini"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(IniFileTest, TypedValuesRoundTripThroughTheFileWithNamesInAnyCase) {
  TIniFile ini;
  ASSERT_TRUE(ini.WriteText("Main", "LanguageName", "English"));
  ASSERT_TRUE(ini.WriteInteger("Main", "BoardSize", -42));
  ASSERT_TRUE(ini.WriteBool("Main", "Tuning", true));
  ASSERT_TRUE(ini.WriteBool("Main", "Sound", false));
  ASSERT_TRUE(ini.WriteColor("Main", "BoardDarkSquares", IniColor(64, 128, 128)));
  ASSERT_TRUE(ini.WriteInteger("Engines", "KelvraMemory", 256));
  const fs::path path = dir_ / "kelvra36.ini";
  std::string error;
  ASSERT_TRUE(ini.Save(path, &error)) << error;

  // Stored as UTF-16LE with a mark and CR LF line ends; booleans as 1/0,
  // colours as decimal 0x00BBGGRR.
  EXPECT_EQ(Slurp(path), "\xFF\xFE" + Wide("[Main]\r\nLanguageName=English\r\nBoardSize=-42\r\n"
                                           "Tuning=1\r\nSound=0\r\nBoardDarkSquares=8421440\r\n"
                                           "\r\n[Engines]\r\nKelvraMemory=256\r\n"));

  TIniFile back;
  const TIniLoadStatus status = back.Load(path);
  ASSERT_TRUE(status.found);
  ASSERT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(back.ReadText("MAIN", "languagename", "x"), "English");
  EXPECT_EQ(back.ReadInteger("main", "BOARDSIZE", 0), -42);
  EXPECT_TRUE(back.ReadBool("Main", "tuning", false));
  EXPECT_FALSE(back.ReadBool("Main", "Sound", true));
  EXPECT_EQ(back.ReadColor("Main", "boarddarksquares", 0), IniColor(64, 128, 128));
  EXPECT_EQ(back.ReadInteger("engines", "kelvramemory", 0), 256);
  // Missing keys and sections yield the caller's default.
  EXPECT_EQ(back.ReadText("Main", "Database", "none"), "none");
  EXPECT_EQ(back.ReadInteger("FTP", "Port", 21), 21);
  EXPECT_TRUE(back.ReadBool("Windows", "MainMaximized", true));
  EXPECT_EQ(back.ReadColor("Main", "GameColorComment", 6316128u), 6316128u);
}

TEST_F(IniFileTest, WritesKeepKeysInPlaceAndAddNewOnesAtTheEndOfTheirSection) {
  TIniFile ini = TIniFile::FromBytes(
      "; written by hand\r\n[main]\r\ntuning=1\r\nSound=1\r\n\r\n[Windows]\r\nMainTop=5\r\n");
  ASSERT_TRUE(ini.WriteBool("Main", "Tuning", false));
  ASSERT_TRUE(ini.WriteText("Main", "LanguageName", "Deutsch"));
  ASSERT_TRUE(ini.WriteText("FTP", "Site", "example.org"));
  EXPECT_TRUE(ini.DeleteKey("MAIN", "sound"));
  EXPECT_FALSE(ini.DeleteKey("Main", "Sound"));
  // The names keep the letter case they were first written in.
  EXPECT_EQ(TIniFile::FromBytes(ini.ToBytes()).ToBytes(), ini.ToBytes());
  EXPECT_EQ(DecodeIniBytes(ini.ToBytes()),
            "; written by hand\r\n[main]\r\ntuning=0\r\nLanguageName=Deutsch\r\n\r\n"
            "[Windows]\r\nMainTop=5\r\n\r\n[FTP]\r\nSite=example.org\r\n");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"main", "Windows", "FTP"}));
}

TEST_F(IniFileTest, NonAsciiTextRoundTripsThroughUtf16) {
  // Cyrillic, a Latin letter with an accent and a character outside the
  // basic plane (a surrogate pair in UTF-16).
  const std::string name = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD Jos\xC3\xA9 \xF0\x9F\x98\x80";
  TIniFile ini;
  ASSERT_TRUE(ini.WriteText("Main", "RegistrationName", name));
  ASSERT_TRUE(ini.WriteText("\xD0\xA0\xD0\xB0\xD0\xB7\xD0\xB4\xD0\xB5\xD0\xBB", "Key", "1"));
  const fs::path path = dir_ / "a.ini";
  ASSERT_TRUE(ini.Save(path));
  const std::string bytes = Slurp(path);
  EXPECT_NE(bytes.find(std::string("\x18\x04\x32\x04", 4)), std::string::npos);  // "Ив"
  EXPECT_NE(bytes.find("\x3D\xD8\x00\xDE"), std::string::npos);  // U+1F600 as a pair
  TIniFile back;
  ASSERT_TRUE(back.Load(path).ok());
  EXPECT_EQ(back.ReadText("main", "registrationname", ""), name);
  EXPECT_EQ(back.ReadInteger("\xD0\xA0\xD0\xB0\xD0\xB7\xD0\xB4\xD0\xB5\xD0\xBB", "key", 0), 1);
}

TEST_F(IniFileTest, HostileBytesAreReadAsDocumented) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string value;  // of Main/Name
  };
  const Case cases[] = {
      {"odd length: the last byte is dropped", "\xFF\xFE" + Wide("[Main]\nName=ab") + "c", "ab"},
      {"UTF-16LE without a mark", Wide("[Main]\r\nName=x\r\n"), "x"},
      {"UTF-16BE with its mark",
       std::string("\xFE\xFF\0[\0M\0a\0i\0n\0]\0\n\0N\0a\0m\0e\0=\0y", 28), "y"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Main]\nName=\xC3\xA9", "\xC3\xA9"},
      {"plain UTF-8 and lone CR line ends", "[Main]\rName=z\r", "z"},
      {"8-bit text is Windows-1251", "[Main]\nName=\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"unpaired surrogates become U+FFFD",
       "\xFF\xFE" + Wide("[Main]\nName=") +
           std::string("\x00\xD8"
                       "a\x00\x00\xDC",
                       6),
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"},
      {"NUL characters are dropped", std::string("[Main]\nNa\0me=q\0r", 16), "qr"},
      {"malformed UTF-8 after a mark", "\xEF\xBB\xBF[Main]\nName=\xC0\xAF!",
       "\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"a huge line", "[Main]\nName=" + std::string(600000, 'w') + "\n", std::string(600000, 'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TIniFile ini = TIniFile::FromBytes(c.bytes);
    EXPECT_EQ(ini.ReadText("Main", "Name", "<missing>"), c.value);
    // Whatever was read is written and read back unchanged.
    const std::string written = ini.ToBytes();
    EXPECT_EQ(TIniFile::FromBytes(written).ToBytes(), written);
  }
}

TEST_F(IniFileTest, RandomBytesAlwaysGiveAStableRewrite) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(rng() % 200, '\0');
    for (char& c : bytes) c = "[]=;\r\n\0 aZ\xFF\xFE\xD8\xDC\xC3"[rng() % 15];
    const std::string written = TIniFile::FromBytes(bytes).ToBytes();
    ASSERT_EQ(TIniFile::FromBytes(written).ToBytes(), written) << round;
  }
}

TEST_F(IniFileTest, NumbersOutsideTheirFormYieldTheDefault) {
  struct Case {
    const char* text;
    int integer;  // ReadInteger with default 7
    bool flag;    // ReadBool with default true
  };
  const Case cases[] = {
      {"12", 12, true},
      {" -5 ", -5, true},
      {"$1F", 31, true},
      {"0x10", 16, true},
      {"0", 0, false},
      {"", 7, true},
      {"abc", 7, true},
      {"1.5", 7, true},
      {"99999999999", 7, true},
      {"--3", 7, true},
      {"-2147483648", -2147483648, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TIniFile ini = TIniFile::FromBytes(std::string("[A]\nk=") + c.text);
    EXPECT_EQ(ini.ReadInteger("A", "k", 7), c.integer);
    EXPECT_EQ(ini.ReadBool("A", "k", true), c.flag);
  }
  const TIniFile colours = TIniFile::FromBytes("[A]\nneg=-1\nbig=16777216\nok=16777215\n");
  EXPECT_EQ(colours.ReadColor("A", "neg", 5), 5u);
  EXPECT_EQ(colours.ReadColor("A", "big", 5), 5u);
  EXPECT_EQ(colours.ReadColor("A", "ok", 5), 0xFFFFFFu);
}

TEST_F(IniFileTest, WritesThatCouldNotBeReadBackAreRefusedOrFlattened) {
  TIniFile ini;
  for (const char* key : {"", "a=b", "[x", ";c", " lead", "line\nbreak"})
    EXPECT_FALSE(ini.WriteText("Main", key, "v")) << key;
  for (const char* section : {"", "two\nlines", "trail "})
    EXPECT_FALSE(ini.WriteText(section, "k", "v")) << section;
  // A value cannot smuggle a line into the file.
  ASSERT_TRUE(ini.WriteText("Main", "Name", "x\r\n[Evil]\r\nk=v"));
  const TIniFile back = TIniFile::FromBytes(ini.ToBytes());
  EXPECT_FALSE(back.HasSection("Evil"));
  EXPECT_EQ(back.ReadText("Main", "Name", ""), "x  [Evil]  k=v");
}

TEST_F(IniFileTest, MissingTooLargeAndOddFilesAreReported) {
  TIniFile ini;
  ini.WriteText("Main", "k", "v");
  TIniLoadStatus missing = ini.Load(dir_ / "none.ini");
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.ok());
  EXPECT_TRUE(ini.Sections().empty());

  const fs::path big = dir_ / "big.ini";
  WriteBytes(big, "[Main]\nk=" + std::string(kMaxIniFileBytes, 'x'));
  const TIniLoadStatus large = ini.Load(big);
  EXPECT_TRUE(large.found);
  EXPECT_NE(large.error.find("larger than"), std::string::npos) << large.error;
  EXPECT_TRUE(ini.Sections().empty());

  fs::create_directories(dir_ / "folder.ini");
  EXPECT_FALSE(ini.Load(dir_ / "folder.ini").ok());
}

TEST_F(IniFileTest, AFailedWriteKeepsTheOldFile) {
  const fs::path path = dir_ / "kelvra36.ini";
  TIniFile old;
  old.WriteText("Main", "LanguageName", "English");
  ASSERT_TRUE(old.Save(path));
  const std::string old_bytes = Slurp(path);

  // The temporary file cannot be created where a folder of its name stands.
  fs::create_directories(dir_ / "kelvra36.ini.tmp");
  TIniFile changed = old;
  changed.WriteText("Main", "LanguageName", "Deutsch");
  std::string error;
  EXPECT_FALSE(changed.Save(path, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Slurp(path), old_bytes);

  // A missing folder fails the same way and creates nothing.
  EXPECT_FALSE(changed.Save(dir_ / "no" / "such.ini", &error));
  EXPECT_FALSE(fs::exists(dir_ / "no"));

  // A file too large to be read back is not written over the old one.
  fs::remove_all(dir_ / "kelvra36.ini.tmp");
  changed.WriteText("Main", "Huge", std::string(kMaxIniFileBytes / 2, 'x'));
  EXPECT_FALSE(changed.Save(path, &error));
  EXPECT_NE(error.find("more than"), std::string::npos) << error;
  EXPECT_EQ(Slurp(path), old_bytes);
}

}  // namespace
}  // namespace kelvra
