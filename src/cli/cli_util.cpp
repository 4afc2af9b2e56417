#include "cli/cli_util.h"

#include "cli/registry.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>
#include "game/fen.h"
#include "game/pdn.h"
#include "rules/game_types.h"

namespace kelvra::cli {

std::uint8_t TypeArgument(const std::string& text) {
  if (const auto type = ParseGameType(text)) return *type;
  // The GameType numbers of PDN files (20, 21, ...) do not overlap the codes.
  if (!text.empty() && text.size() <= 3 &&
      text.find_first_not_of("0123456789") == std::string::npos)
    if (const std::uint8_t type = GameTypeOfPdnNumber(std::stoi(text))) return type;
  std::string names;
  for (int t = 1; t <= kGameTypeCount; ++t)
    names +=
        std::string(t > 1 ? ", " : "") + std::string(GameTypeName[static_cast<std::size_t>(t)]);
  throw InputError("unknown game type \"" + text +
                   "\" (use a code 1..12, a PDN GameType number or " + names + ")");
}

// A position given on the command line must be one a game can reach: no man
// on the row where it would have been crowned, and no side with more pieces
// than it starts with. (FEN tags of stored games are read without this check,
// so old files still open.)
std::optional<std::string> CheckSetUp(const TBoard& board, std::uint8_t type) {
  const TBoard start = StartPosition(type);
  const int squares = GameTypeRules[type].Squares;
  std::array<int, 2> pieces{}, start_pieces{};
  for (int sq = 1; sq <= squares; ++sq) {
    const std::int8_t p = board[sq];
    if (p != kEmpty) ++pieces[p > 0 ? 0 : 1];
    if (start[sq] != kEmpty) ++start_pieces[start[sq] > 0 ? 0 : 1];
    if ((p == kWhiteMan && PromotionRow(sq, white, type)) ||
        (p == kBlackMan && PromotionRow(sq, black, type)))
      return std::string("bad FEN: a ") + (p > 0 ? "White" : "Black") + " man on " +
             SquareName(sq, type, true) + ", the row where it is crowned";
  }
  for (int side = 0; side < 2; ++side)
    if (pieces[side] > start_pieces[side])
      return std::string("bad FEN: ") + (side == 0 ? "White" : "Black") + " has " +
             std::to_string(pieces[side]) + " pieces, more than the " +
             std::to_string(start_pieces[side]) + " a side starts with";
  return std::nullopt;
}

FenPosition PositionArgument(std::uint8_t type, bool has_fen, const std::string& fen_text) {
  if (!has_fen) return {StartPosition(type), false};
  const std::string_view value = FenValue(fen_text);
  if (auto error = CheckFEN(value, type)) throw InputError(*error);
  FenPosition position = ParseFEN(value, type);
  if (auto error = CheckSetUp(position.board, type)) throw InputError(*error);
  return position;
}

CLI::Option* AddTypeOption(CLI::App& command, std::string& text, const std::string& help) {
  return command.add_option("--type", text, help);
}

CLI::Option* AddFenOption(CLI::App& command, std::string& text, const std::string& help) {
  return command.add_option("--fen", text, help);
}

CLI::Option* AddHomeOption(CLI::App& command, std::string& home, const std::string& holding) {
  return command.add_option("--home", home,
                            "Program folder" + (holding.empty() ? "" : " holding " + holding) +
                                " (default $KELVRA_HOME, else the program's own folder when "
                                "it may be written to, else ~/.local/share/kelvra; see "
                                "config --where)");
}

CLI::Option* AddThreadsOption(CLI::App& command, int& threads, int max, const std::string& what) {
  return command
      .add_option("--threads", threads, what + " (default " + std::to_string(threads) + ")")
      ->check(CLI::Range(1, max));
}

void AddDatabaseOption(CLI::App& command, std::string& base, std::vector<std::string>* rest) {
  auto positional = std::make_shared<std::string>();
  CLI::Option* word = command.add_option("base", *positional, "Database base name (or --db BASE)");
  command.add_option("--db", base, "Database base name (BASE.ksd, .ksn, .ksm)");
  (void)word;
  command.parse_complete_callback([&base, positional, rest] {
    if (!positional->empty()) {
      if (base.empty()) {
        base = *positional;
      } else if (rest) {
        rest->insert(rest->begin(), *positional);
      } else {
        throw CLI::ValidationError("base", "the database was given twice (BASE and --db)");
      }
      positional->clear();
    }
    if (base.empty()) throw CLI::RequiredError("--db BASE (or the database as first argument)");
  });
}

std::string StdoutTempPath(const std::string& extension) {
  namespace fs = std::filesystem;
  static std::atomic<int> counter{0};
  const fs::path path =
      fs::temp_directory_path() / ("kelvra-out-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1)) + extension);
  std::error_code ignored;
  fs::remove(path, ignored);
  return path.string();
}

void CopyToStdout(const std::string& path, std::ostream& out) {
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError("cannot read the temporary file " + path);
    out << in.rdbuf();
    out.flush();
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

std::optional<std::uint32_t> ParseColour(const std::string& text) {
  auto lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto bgr = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (b << 16) | (g << 8) | r;
  };
  struct Named {
    const char* name;
    std::uint32_t r, g, b;
  };
  static constexpr Named kNames[] = {
      {"black", 0, 0, 0},        {"white", 255, 255, 255}, {"red", 255, 0, 0},
      {"green", 0, 128, 0},      {"blue", 0, 0, 255},      {"yellow", 255, 255, 0},
      {"brown", 139, 69, 19},    {"gray", 128, 128, 128},  {"grey", 128, 128, 128},
      {"silver", 192, 192, 192}, {"beige", 245, 245, 220}, {"tan", 210, 180, 140},
      {"olive", 128, 128, 0},    {"navy", 0, 0, 128},      {"maroon", 128, 0, 0},
      {"orange", 255, 165, 0},   {"teal", 0, 128, 128},    {"wheat", 245, 222, 179},
      {"darkgreen", 0, 100, 0},  {"ivory", 255, 255, 240}, {"cream", 255, 253, 208},
  };
  for (const Named& n : kNames)
    if (lower == n.name) return bgr(n.r, n.g, n.b);
  auto hex = [](std::string_view digits) -> std::optional<std::uint32_t> {
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdef") != std::string_view::npos)
      return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16));
  };
  if (lower.size() == 7 && lower[0] == '#') {
    const auto rgb = hex(std::string_view(lower).substr(1));
    if (!rgb) return std::nullopt;
    return bgr(*rgb >> 16, (*rgb >> 8) & 0xFF, *rgb & 0xFF);
  }
  if (lower.size() > 2 && lower.compare(0, 2, "0x") == 0) {
    const auto value = hex(std::string_view(lower).substr(2));
    if (value && *value <= 0xFFFFFF) return value;
    return std::nullopt;
  }
  if (!lower.empty() && lower.size() <= 8 &&
      lower.find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long value = std::stoul(lower);
    if (value <= 0xFFFFFF) return static_cast<std::uint32_t>(value);
  }
  return std::nullopt;
}

CLI::Option* AddHashOption(CLI::App& command, int& megabytes) {
  return command
      .add_option("--hash", megabytes,
                  "Transposition table in MB (default " + std::to_string(megabytes) + ")")
      ->check(CLI::Range(1, 65536));
}

std::string DbErrorText(const TDbStatus& status) {
  const char* what = "";
  switch (status.code()) {
    case TDbErrc::kOk:
      return {};
    case TDbErrc::kNotOpen:
      what = "Database not opened.";
      break;
    case TDbErrc::kMissing:
      what = "the database files are missing";
      break;
    case TDbErrc::kOpen:
      what = "Cannot open the database.";
      break;
    case TDbErrc::kWrongVersion:
      what = "Wrong database type";
      break;
    case TDbErrc::kOldVersion:
      what = "old version, convert it first";
      break;
    case TDbErrc::kConvertFailed:
      what = "Error converting Database!";
      break;
    case TDbErrc::kShortRead:
      what = "the file ends too early";
      break;
    case TDbErrc::kReadFailed:
      what = "cannot read the database";
      break;
    case TDbErrc::kDamagedBlock:
      what = "the game is damaged";
      break;
    case TDbErrc::kUnsupportedType:
      what = "Unsupported GameType. Please, download new version!";
      break;
    case TDbErrc::kWriteFailed:
      what = "cannot write the database";
      break;
    case TDbErrc::kDiskFull:
      what = "the disk is full";
      break;
    case TDbErrc::kOutOfRange:
      what = "no such game";
      break;
  }
  return status.detail().empty() ? what : std::string(what) + " (" + status.detail() + ")";
}

}  // namespace kelvra::cli
