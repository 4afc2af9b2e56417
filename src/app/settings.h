#pragma once

// The program's settings: every key of the configuration file with its
// section, type and default as one table, and the values of a run loaded
// from and stored into a TIniFile. A missing file gives every default.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/ini_file.h"
#include "rules/game_types.h"

namespace kelvra {

enum class TSettingKind : std::uint8_t { kText, kInteger, kBool, kColor };

enum class TSettingFlag : std::uint8_t {
  kReadWrite,
  kInProgramFolder,  // the default is a path below the program folder
  kWriteOnly,        // stored at exit, never read (it comes from elsewhere)
};

inline constexpr int kNoLimit = -2147483647 - 1;

struct TSettingDef {
  std::string_view section;
  std::string_view key;
  TSettingKind kind;
  std::string_view default_text;  // decimal for the numeric kinds
  int min = kNoLimit;             // integers outside min..max read as the default
  int max = kNoLimit;
  TSettingFlag flag = TSettingFlag::kReadWrite;
};

// The settings, in the order they are written into a new file. The per-type
// groups hold one key per game type 1..12 (use PerType).
enum class TSetting : int {
  Database,
  PlayingMode,
  TypeOfGame,
  LanguageName,
  RegistrationName,
  Sound,
  Tuning,
  HighlightMove,
  ComposerMode,
  Line3InLine,
  Notation,
  TakeChar,
  ResType,
  BookLevel,
  BookMaxMoves,
  BookMinDraughts,
  LoadRusAsPool,
  ShowCoords,
  UseItalPDN,
  ShowJamaican,
  PoolWhiteBottom,
  PoolChessNotation,
  AutoCapture,
  Learning,
  UseLearning,
  TimeoutMessages,
  SaveGameChanges,
  EDPath,
  DefEBDir,
  HashReplace,
  BoardSize,
  BoardDarkSquares,
  BoardLightSquares,
  FigBKName,
  FigBSName,
  FigWSName,
  FigWKName,
  GameColorMainLine,
  GameColorSecondLine,
  GameColorThirdLine,
  GameColorComment,
  EngineGeneration,  // 12 keys, one per game type in type-code order
  ThreadsCount = EngineGeneration + kGameTypeCount,
  KelvraMemory,
  KelvraLearn,
  EDBMemory,
  UseBook,                                // 12 keys
  EngineName = UseBook + kGameTypeCount,  // 12 keys
  Book = EngineName + kGameTypeCount,     // 12 keys
  MainWidth = Book + kGameTypeCount,
  MainHeight,
  MainLeft,
  MainTop,
  MainMaximized,
  Site,
  User,
  Pass,
  Folder,
  FileName,
  WebFolder,
  GameFontName,
  GameFontCharSet,
  GameFontSize,
  DatabaseFontName,
  DatabaseFontCharSet,
  DatabaseFontSize,
  CodePage,  // the code page of new databases' texts: 1250, 1251, 1252, 1253, 1254 or 1257
  kCount,
};

inline constexpr int kSettingCount = static_cast<int>(TSetting::kCount);

// The key of `first` (a per-type group) for game type 1..12.
constexpr TSetting PerType(TSetting first, std::uint8_t type) {
  return static_cast<TSetting>(static_cast<int>(first) + type - 1);
}

// Section, key, kind and default of a setting.
const TSettingDef& SettingDef(TSetting id);
// The setting stored under a section and key (names in any letter case).
std::optional<TSetting> FindSetting(std::string_view section, std::string_view key);

class TSettings {
 public:
  // Every setting at its default; paths below `program_folder`.
  explicit TSettings(std::filesystem::path program_folder = {});

  const std::filesystem::path& ProgramFolder() const { return folder_; }

  // Values by kind. Text of a numeric setting is its decimal form.
  const std::string& Text(TSetting id) const;
  int Integer(TSetting id) const;
  bool Bool(TSetting id) const { return Integer(id) != 0; }
  TIniColor Color(TSetting id) const { return static_cast<TIniColor>(Integer(id)); }

  void SetText(TSetting id, std::string_view value);
  // Out-of-range numbers are kept as given; only reading checks limits.
  void SetInteger(TSetting id, int value);
  void SetBool(TSetting id, bool value) { SetInteger(id, value ? 1 : 0); }
  void SetColor(TSetting id, TIniColor value) {
    SetInteger(id, static_cast<int>(value & 0xFFFFFF));
  }

  // The default of a setting as this program folder gives it.
  std::string DefaultText(TSetting id) const;

  // Takes every readable setting from the file; missing keys and values
  // that are not of the setting's kind or outside its range keep the
  // default.
  void Load(const TIniFile& ini);
  // Stores every setting into the file (keys already there keep their
  // place, new ones go to the end of their section).
  void Store(TIniFile& ini) const;

 private:
  struct TValue {
    std::string text;
    int number = 0;
  };
  std::filesystem::path folder_;
  std::array<TValue, kSettingCount> values_;
};

// The parameter file of each type: when EvalFunc/<TypeName>/<EngineName>
// is missing, the setting falls back to "<TypeName>.eng".
void FallBackToDefaultEngineFiles(TSettings& settings);

}  // namespace kelvra
