// Writes the starting corpora of the fuzz targets fuzz_ini_file and
// fuzz_language_file with our own writers when KELVRA_FUZZ_SEED_DIR names
// the fuzz/seeds folder; otherwise does nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ini_file.h"
#include "app/language.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FuzzSeeds, WrittenByOurWriters) {
  const char* root = std::getenv("KELVRA_FUZZ_SEED_DIR");
  if (root == nullptr || *root == '\0') GTEST_SKIP() << "KELVRA_FUZZ_SEED_DIR not set";
  const fs::path ini_dir = fs::path(root) / "fuzz_ini_file";
  const fs::path lang_dir = fs::path(root) / "fuzz_language_file";

  TIniFile ini;
  ini.WriteText("Main", "LanguageName", "English");
  ini.WriteBool("Main", "PlayingMode", false);
  ini.WriteInteger("Main", "TypeOfGame", 1);
  ini.WriteColor("Main", "BoardDarkSquares", IniColor(64, 128, 128));
  ini.WriteText("Main", "RegistrationName", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xF0\x9F\x98\x80");
  ini.WriteInteger("Engines", "KelvraMemory", 128);
  ini.WriteText("Engines", "RussianEngine", "Russian.eng");
  ini.WriteInteger("Windows", "MainLeft", -8);
  ini.WriteText("FTP", "Site", "");
  Put(ini_dir / "settings.ini", ini.ToBytes());
  Put(ini_dir / "hand_edited.ini",
      "; comment\r\n[main]\r\n tuning = 0 \r\nDefEbDir=C:\\Bases\r\n\r\n[Engines]\r\nx\r\n");
  TIniFile tiny;
  tiny.WriteText("A", "k", "v");
  Put(ini_dir / "tiny.ini", tiny.ToBytes());

  TLanguageTable table;
  Put(lang_dir / "English.txt", LanguageFileText(table));
  table.SetText(44, "Halt!");
  table.SetText(191, "\xF1\xF7\xE5\xF2");
  table.SetText(315, "extra");
  Put(lang_dir / "Changed.txt", LanguageFileText(table));
  Put(lang_dir / "hand_written.txt",
      "  [12] \"Quit\" ;Exit  \n[400] \"x\"\n[5] \"\"\n[x] \"y\"\n[7] \"a\"b\"\n");
}

}  // namespace
}  // namespace kelvra
