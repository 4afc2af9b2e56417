#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/test_dir.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

TEST(Settings, AMissingFileGivesEveryDefault) {
  TIniFile ini;
  ASSERT_FALSE(ini.Load("/nonexistent/kelvra36.ini").found);
  TSettings s("/opt/kelvra");
  s.Load(ini);
  EXPECT_EQ(s.Integer(TSetting::TypeOfGame), 1);
  EXPECT_FALSE(s.Bool(TSetting::PlayingMode));
  EXPECT_EQ(s.Text(TSetting::LanguageName), "English");
  EXPECT_TRUE(s.Bool(TSetting::Tuning));
  EXPECT_TRUE(s.Bool(TSetting::MainMaximized));
  EXPECT_EQ(s.Integer(TSetting::BoardSize), 10000);
  EXPECT_EQ(s.Color(TSetting::BoardDarkSquares), IniColor(64, 128, 128));
  EXPECT_EQ(s.Color(TSetting::BoardLightSquares), IniColor(227, 240, 240));
  EXPECT_EQ(s.Text(TSetting::DefEBDir), "/opt/kelvra/Bases");
  EXPECT_EQ(s.Text(TSetting::FigWKName), "/opt/kelvra/Pics/default/wk.bmp");
  EXPECT_EQ(s.Text(TSetting::GameFontName), "Palatino Linotype");
  EXPECT_EQ(s.Integer(TSetting::KelvraMemory), 128);
  EXPECT_EQ(s.Integer(TSetting::EDBMemory), 600);
  struct PerTypeCase {
    std::uint8_t type;
    int generation;
    const char* engine;
    const char* book;
  };
  const PerTypeCase cases[] = {
      {1, 2, "Russian.eng", "/opt/kelvra/Books/Russian.cbk"},
      {2, 2, "English.eng", "/opt/kelvra/Books/English.cbk"},
      {3, 2, "Brazilian.eng", "/opt/kelvra/Books/Brazilian.cbk"},
      {4, 2, "Pool.eng", "/opt/kelvra/Books/Russian.cbk"},
      {5, 2, "Italian.eng", "/opt/kelvra/Books/Italian.cbk"},
      {6, 2, "International.eng", "/opt/kelvra/Books/International.cbk"},
      {7, 2, "Czech.eng", "/opt/kelvra/Books/Czech.cbk"},
      {8, 2, "Spanish.eng", "/opt/kelvra/Books/Spanish.cbk"},
      {9, 0, "Frisian.eng", "/opt/kelvra/Books/Frisian.cbk"},
      {10, 2, "Spantsiretti.eng", "/opt/kelvra/Books/Spants.cbk"},
      {11, 0, "Canadian.eng", "/opt/kelvra/Books/Canadian.cbk"},
      {12, 2, "Thai.eng", "/opt/kelvra/Books/Thai.cbk"},
  };
  for (const PerTypeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(s.Integer(PerType(TSetting::EngineGeneration, c.type)), c.generation);
    EXPECT_EQ(s.Text(PerType(TSetting::EngineName, c.type)), c.engine);
    EXPECT_EQ(s.Text(PerType(TSetting::Book, c.type)), c.book);
    EXPECT_FALSE(s.Bool(PerType(TSetting::UseBook, c.type)));
  }
}

TEST(Settings, HandWrittenKeysAreFoundAndValuesOutOfRangeKeepTheDefault) {
  const TIniFile ini = TIniFile::FromBytes(
      "[MAIN]\ntuning=0\nDefEbDir=/data/bases\nTypeOfGame=13\nNotation=2\nSound=yes\n"
      "GameFontCharSet=204\n[engines]\nEnglish=2\nFrisian=1\nSpants=0\nThreadsCount="
      "0\nKelvraMemory=512\n"
      "SpantsUseBook=1\nSpantsirettiEngine=Mine.eng\n");
  TSettings s("/opt/kelvra");
  s.Load(ini);
  EXPECT_FALSE(s.Bool(TSetting::Tuning));
  EXPECT_EQ(s.Text(TSetting::DefEBDir), "/data/bases");
  EXPECT_EQ(s.Integer(TSetting::TypeOfGame), 1);  // no game type 13
  EXPECT_EQ(s.Integer(TSetting::Notation), 2);
  EXPECT_FALSE(s.Bool(TSetting::Sound));
  EXPECT_EQ(s.Integer(TSetting::GameFontCharSet), 1);               // written only, never read
  EXPECT_EQ(s.Integer(PerType(TSetting::EngineGeneration, 2)), 2);  // generation 2 is kept
  EXPECT_EQ(s.Integer(PerType(TSetting::EngineGeneration, 9)), 0);  // Frisian has only one
  EXPECT_EQ(s.Integer(PerType(TSetting::EngineGeneration, 10)), 0);
  EXPECT_EQ(s.Integer(TSetting::ThreadsCount), 1);
  EXPECT_EQ(s.Integer(TSetting::KelvraMemory), 512);
  EXPECT_TRUE(s.Bool(PerType(TSetting::UseBook, 10)));
  EXPECT_EQ(s.Text(PerType(TSetting::EngineName, 10)), "Mine.eng");

  EXPECT_EQ(FindSetting("engines", "SPANTSBOOK"), PerType(TSetting::Book, 10));
  EXPECT_EQ(FindSetting("Main", "DefEbDir"), TSetting::DefEBDir);
  EXPECT_EQ(FindSetting("Engines", "Tuning"), std::nullopt);  // wrong section
}

TEST(Settings, StoredSettingsReadBackAndKeepTheFileOrder) {
  TIniFile ini = TIniFile::FromBytes("[Windows]\r\nMainTop=1\r\n\r\n[Main]\r\nSound=1\r\n");
  TSettings s("/opt/kelvra");
  s.Load(ini);
  s.SetText(TSetting::LanguageName, "Deutsch");
  s.SetBool(TSetting::Tuning, false);
  s.SetColor(TSetting::GameColorComment, IniColor(1, 2, 3));
  s.SetInteger(PerType(TSetting::EngineGeneration, 10), 0);
  s.SetText(TSetting::Pass, "secret");
  s.Store(ini);

  const TIniFile back = TIniFile::FromBytes(ini.ToBytes());
  EXPECT_EQ(back.Sections(), (std::vector<std::string>{"Windows", "Main", "Engines", "FTP"}));
  EXPECT_EQ(back.Keys("Windows").front().key, "MainTop");
  EXPECT_EQ(back.Keys("Main").front().key, "Sound");
  EXPECT_EQ(back.ReadText("Engines", "Spants", ""), "0");
  EXPECT_EQ(back.ReadText("Engines", "SpantsirettiEngine", ""), "Spantsiretti.eng");
  EXPECT_EQ(back.ReadText("Engines", "SpantsBook", ""), "/opt/kelvra/Books/Spants.cbk");
  EXPECT_EQ(back.ReadText("Main", "GameColorComment", ""), "197121");
  EXPECT_TRUE(back.HasKey("Main", "GameFontCharSet"));
  EXPECT_TRUE(back.HasKey("Engines", "KelvraLearn"));

  TSettings again("/elsewhere");
  again.Load(back);
  for (int i = 0; i < kSettingCount; ++i) {
    const auto id = static_cast<TSetting>(i);
    EXPECT_EQ(again.Text(id), s.Text(id)) << SettingDef(id).key;
  }
}

TEST(Settings, AMissingParameterFileFallsBackToTheTypesOwn) {
  const fs::path home = kelvra::testing::FreshTestDir("settings");
  fs::create_directories(home / "EvalFunc" / "Italian");
  std::ofstream(home / "EvalFunc" / "Italian" / "Strong.eng") << "x";
  TSettings s(home);
  s.SetText(PerType(TSetting::EngineName, 1), "missing.eng");
  s.SetText(PerType(TSetting::EngineName, 5), "Strong.eng");
  s.SetText(PerType(TSetting::EngineName, 6), "");
  FallBackToDefaultEngineFiles(s);
  EXPECT_EQ(s.Text(PerType(TSetting::EngineName, 1)), "Russian.eng");
  EXPECT_EQ(s.Text(PerType(TSetting::EngineName, 5)), "Strong.eng");
  EXPECT_EQ(s.Text(PerType(TSetting::EngineName, 6)), "International.eng");
  fs::remove_all(home);
}

}  // namespace
}  // namespace kelvra
