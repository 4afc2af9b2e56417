#include "app/settings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <utility>

namespace kelvra {

namespace {

constexpr std::array<TSettingDef, kSettingCount> kSettingDefs = {{
    {"Main", "Database", TSettingKind::kText, "", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "PlayingMode", TSettingKind::kBool, "0", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "TypeOfGame", TSettingKind::kInteger, "1", 1, 12, TSettingFlag::kReadWrite},
    {"Main", "LanguageName", TSettingKind::kText, "English", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "RegistrationName", TSettingKind::kText, "", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "Sound", TSettingKind::kBool, "0", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "Tuning", TSettingKind::kBool, "1", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "HighlightMove", TSettingKind::kBool, "1", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "ComposerMode", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "Line3InLine", TSettingKind::kBool, "1", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "Notation", TSettingKind::kInteger, "0", 0, 2, TSettingFlag::kReadWrite},
    {"Main", "TakeChar", TSettingKind::kInteger, "1", 0, 1, TSettingFlag::kReadWrite},
    {"Main", "ResType", TSettingKind::kInteger, "1", 0, 1, TSettingFlag::kReadWrite},
    {"Main", "BookLevel", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Main", "BookMaxMoves", TSettingKind::kInteger, "15", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "BookMinDraughts", TSettingKind::kInteger, "12", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "LoadRusAsPool", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "ShowCoords", TSettingKind::kBool, "0", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "UseItalPDN", TSettingKind::kBool, "0", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "ShowJamaican", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "PoolWhiteBottom", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "PoolChessNotation", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "AutoCapture", TSettingKind::kBool, "1", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "Learning", TSettingKind::kBool, "1", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "UseLearning", TSettingKind::kBool, "1", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "TimeoutMessages", TSettingKind::kBool, "1", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "SaveGameChanges", TSettingKind::kBool, "1", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "EDPath", TSettingKind::kText, "", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "DefEBDir", TSettingKind::kText, "Bases", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Main", "HashReplace", TSettingKind::kBool, "0", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "BoardSize", TSettingKind::kInteger, "10000", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "BoardDarkSquares", TSettingKind::kColor, "8421440", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "BoardLightSquares", TSettingKind::kColor, "15790307", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "FigBKName", TSettingKind::kText, "Pics/default/bk.bmp", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Main", "FigBSName", TSettingKind::kText, "Pics/default/bs.bmp", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Main", "FigWSName", TSettingKind::kText, "Pics/default/ws.bmp", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Main", "FigWKName", TSettingKind::kText, "Pics/default/wk.bmp", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Main", "GameColorMainLine", TSettingKind::kColor, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "GameColorSecondLine", TSettingKind::kColor, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "GameColorThirdLine", TSettingKind::kColor, "32768", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "GameColorComment", TSettingKind::kColor, "6316128", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "Russian", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "English", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "Brazilian", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "Pool", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "Italian", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "International", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "Czech", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "Spanish", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "Frisian", TSettingKind::kInteger, "0", 0, 0, TSettingFlag::kReadWrite},
    {"Engines", "Spants", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "Canadian", TSettingKind::kInteger, "0", 0, 0, TSettingFlag::kReadWrite},
    {"Engines", "Thai", TSettingKind::kInteger, "2", 0, 2, TSettingFlag::kReadWrite},
    {"Engines", "ThreadsCount", TSettingKind::kInteger, "1", 1, 64, TSettingFlag::kReadWrite},
    {"Engines", "KelvraMemory", TSettingKind::kInteger, "128", 1, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "KelvraLearn", TSettingKind::kInteger, "64", kNoLimit, kNoLimit,
     TSettingFlag::kWriteOnly},
    {"Engines", "EDBMemory", TSettingKind::kInteger, "600", 0, kNoLimit, TSettingFlag::kReadWrite},
    {"Engines", "RussianUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "EnglishUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "BrazilianUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "PoolUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "ItalianUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "InternationalUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "CzechUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "SpanishUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "FrisianUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "SpantsUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "CanadianUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "ThaiUseBook", TSettingKind::kBool, "0", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "RussianEngine", TSettingKind::kText, "Russian.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "EnglishEngine", TSettingKind::kText, "English.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "BrazilianEngine", TSettingKind::kText, "Brazilian.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "PoolEngine", TSettingKind::kText, "Pool.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "ItalianEngine", TSettingKind::kText, "Italian.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "InternationalEngine", TSettingKind::kText, "International.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "CzechEngine", TSettingKind::kText, "Czech.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "SpanishEngine", TSettingKind::kText, "Spanish.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "FrisianEngine", TSettingKind::kText, "Frisian.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "SpantsirettiEngine", TSettingKind::kText, "Spantsiretti.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "CanadianEngine", TSettingKind::kText, "Canadian.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "ThaiEngine", TSettingKind::kText, "Thai.eng", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Engines", "RussianBook", TSettingKind::kText, "Books/Russian.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "EnglishBook", TSettingKind::kText, "Books/English.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "BrazilianBook", TSettingKind::kText, "Books/Brazilian.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "PoolBook", TSettingKind::kText, "Books/Russian.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "ItalianBook", TSettingKind::kText, "Books/Italian.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "InternationalBook", TSettingKind::kText, "Books/International.cbk", kNoLimit,
     kNoLimit, TSettingFlag::kInProgramFolder},
    {"Engines", "CzechBook", TSettingKind::kText, "Books/Czech.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "SpanishBook", TSettingKind::kText, "Books/Spanish.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "FrisianBook", TSettingKind::kText, "Books/Frisian.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "SpantsBook", TSettingKind::kText, "Books/Spants.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "CanadianBook", TSettingKind::kText, "Books/Canadian.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Engines", "ThaiBook", TSettingKind::kText, "Books/Thai.cbk", kNoLimit, kNoLimit,
     TSettingFlag::kInProgramFolder},
    {"Windows", "MainWidth", TSettingKind::kInteger, "645", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Windows", "MainHeight", TSettingKind::kInteger, "444", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Windows", "MainLeft", TSettingKind::kInteger, "215", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Windows", "MainTop", TSettingKind::kInteger, "109", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Windows", "MainMaximized", TSettingKind::kBool, "1", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"FTP", "Site", TSettingKind::kText, "", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"FTP", "User", TSettingKind::kText, "", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"FTP", "Pass", TSettingKind::kText, "", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"FTP", "Folder", TSettingKind::kText, "", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"FTP", "FileName", TSettingKind::kText, "", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"FTP", "WebFolder", TSettingKind::kText, "", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
    {"Main", "GameFontName", TSettingKind::kText, "Palatino Linotype", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "GameFontCharSet", TSettingKind::kInteger, "1", 0, 255, TSettingFlag::kWriteOnly},
    {"Main", "GameFontSize", TSettingKind::kInteger, "13", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "DatabaseFontName", TSettingKind::kText, "Palatino Linotype", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "DatabaseFontCharSet", TSettingKind::kInteger, "1", 0, 255, TSettingFlag::kWriteOnly},
    {"Main", "DatabaseFontSize", TSettingKind::kInteger, "13", kNoLimit, kNoLimit,
     TSettingFlag::kReadWrite},
    {"Main", "CodePage", TSettingKind::kText, "1251", kNoLimit, kNoLimit, TSettingFlag::kReadWrite},
}};

// The enumeration and the table must list the settings in the same order.
constexpr bool Matches(const std::array<TSettingDef, kSettingCount>& defs, TSetting id,
                       std::string_view key) {
  return defs[static_cast<std::size_t>(id)].key == key;
}
static_assert(Matches(kSettingDefs, TSetting::Database, "Database"));
static_assert(Matches(kSettingDefs, TSetting::GameColorComment, "GameColorComment"));
static_assert(Matches(kSettingDefs, TSetting::EngineGeneration, "Russian"));
static_assert(Matches(kSettingDefs, PerType(TSetting::EngineGeneration, 10), "Spants"));
static_assert(Matches(kSettingDefs, TSetting::ThreadsCount, "ThreadsCount"));
static_assert(Matches(kSettingDefs, TSetting::EDBMemory, "EDBMemory"));
static_assert(Matches(kSettingDefs, TSetting::UseBook, "RussianUseBook"));
static_assert(Matches(kSettingDefs, TSetting::EngineName, "RussianEngine"));
static_assert(Matches(kSettingDefs, PerType(TSetting::EngineName, 10), "SpantsirettiEngine"));
static_assert(Matches(kSettingDefs, TSetting::Book, "RussianBook"));
static_assert(Matches(kSettingDefs, PerType(TSetting::Book, 12), "ThaiBook"));
static_assert(Matches(kSettingDefs, TSetting::MainWidth, "MainWidth"));
static_assert(Matches(kSettingDefs, TSetting::Site, "Site"));
static_assert(Matches(kSettingDefs, TSetting::DatabaseFontSize, "DatabaseFontSize"));

}  // namespace

const TSettingDef& SettingDef(TSetting id) {
  return kSettingDefs[static_cast<std::size_t>(id)];
}

std::optional<TSetting> FindSetting(std::string_view section, std::string_view key) {
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (int i = 0; i < kSettingCount; ++i) {
    const TSettingDef& def = kSettingDefs[static_cast<std::size_t>(i)];
    if (same(def.section, section) && same(def.key, key)) return static_cast<TSetting>(i);
  }
  return std::nullopt;
}

TSettings::TSettings(std::filesystem::path program_folder) : folder_(std::move(program_folder)) {
  for (int i = 0; i < kSettingCount; ++i) {
    const auto id = static_cast<TSetting>(i);
    const TSettingDef& def = SettingDef(id);
    if (def.kind == TSettingKind::kText)
      SetText(id, DefaultText(id));
    else
      SetInteger(id, std::stoi(std::string(def.default_text)));
  }
}

const std::string& TSettings::Text(TSetting id) const {
  return values_[static_cast<std::size_t>(id)].text;
}

int TSettings::Integer(TSetting id) const {
  return values_[static_cast<std::size_t>(id)].number;
}

void TSettings::SetText(TSetting id, std::string_view value) {
  TValue& v = values_[static_cast<std::size_t>(id)];
  v.text = std::string(value);
  v.number = 0;
}

void TSettings::SetInteger(TSetting id, int value) {
  TValue& v = values_[static_cast<std::size_t>(id)];
  v.number = value;
  v.text = std::to_string(value);
}

std::string TSettings::DefaultText(TSetting id) const {
  const TSettingDef& def = SettingDef(id);
  if (def.flag == TSettingFlag::kInProgramFolder)
    return (folder_ / std::string(def.default_text)).string();
  return std::string(def.default_text);
}

void TSettings::Load(const TIniFile& ini) {
  for (int i = 0; i < kSettingCount; ++i) {
    const auto id = static_cast<TSetting>(i);
    const TSettingDef& def = SettingDef(id);
    if (def.flag == TSettingFlag::kWriteOnly) continue;
    switch (def.kind) {
      case TSettingKind::kText:
        SetText(id, ini.ReadText(def.section, def.key, DefaultText(id)));
        break;
      case TSettingKind::kColor:
        SetColor(id, ini.ReadColor(def.section, def.key, Color(id)));
        break;
      case TSettingKind::kInteger:
      case TSettingKind::kBool: {
        const int fallback = Integer(id);
        int value = def.kind == TSettingKind::kBool
                        ? ini.ReadBool(def.section, def.key, fallback)
                        : ini.ReadInteger(def.section, def.key, fallback);
        if ((def.min != kNoLimit && value < def.min) || (def.max != kNoLimit && value > def.max))
          value = fallback;
        SetInteger(id, value);
        break;
      }
    }
  }
}

void TSettings::Store(TIniFile& ini) const {
  for (int i = 0; i < kSettingCount; ++i) {
    const auto id = static_cast<TSetting>(i);
    const TSettingDef& def = SettingDef(id);
    switch (def.kind) {
      case TSettingKind::kText:
        ini.WriteText(def.section, def.key, Text(id));
        break;
      case TSettingKind::kColor:
        ini.WriteColor(def.section, def.key, Color(id));
        break;
      case TSettingKind::kBool:
        ini.WriteBool(def.section, def.key, Bool(id));
        break;
      case TSettingKind::kInteger:
        ini.WriteInteger(def.section, def.key, Integer(id));
        break;
    }
  }
}

void FallBackToDefaultEngineFiles(TSettings& settings) {
  for (std::uint8_t type = 1; type <= kGameTypeCount; ++type) {
    const TSetting id = PerType(TSetting::EngineName, type);
    const std::string type_name(GameTypeName[type]);
    std::error_code ec;
    const std::string& name = settings.Text(id);
    if (name.empty() || !std::filesystem::is_regular_file(
                            settings.ProgramFolder() / "EvalFunc" / type_name / name, ec))
      settings.SetText(id, type_name + ".eng");
  }
}

}  // namespace kelvra
