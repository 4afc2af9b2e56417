// Exports of games and positions: export rtf|html|gif|gifseries|bmp|text|fen|pieces,
// with publishing of HTML pages and diagrams by FTP.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/db_args.h"
#include "cli/registry.h"
#include "db/database.h"
#include "export/ftp_upload.h"
#include "export/html_export.h"
#include "export/rtf_export.h"
#include "game/clipboard_text.h"
#include "game/fen.h"
#include "render/board_picture.h"
#include "render/diagram.h"
#include "render/picture_io.h"
#include "rules/movegen.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

struct ExportArgs {
  std::string kind;
  std::string db, games, out, title, type_text = "russian", fen, capture = "x";
  bool active = false, static_diagrams = false, reversed = false, no_pdn = false;
  bool no_tournament_names = false;
  int size = 230, move = 0, notation = 0, result_style = 0;
  TFtpSettings ftp;
  // Look of the pictures.
  std::string pieces_dir;
  std::uint32_t dark = render::kDefaultDarkSquares, light = render::kDefaultLightSquares;
  bool coords = false, highlight_last = false;  // bmp: square names, last move highlighted
  std::shared_ptr<render::TPieceSet> piece_set;
};

std::string RandomName(std::size_t length) {
  static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, 35);
  std::string name;
  for (std::size_t i = 0; i < length; ++i) name += kChars[pick(device)];
  return name;
}

TExportOptions OptionsOf(const ExportArgs& a) {
  TExportOptions options;
  options.notation_style = a.notation;
  options.capture_sign = a.capture;
  options.result_style = a.result_style;
  options.diagram.size = a.size;
  options.diagram.reversed = a.reversed;
  options.diagram.look.dark = a.dark;
  options.diagram.look.light = a.light;
  options.diagram.look.pieces = a.piece_set.get();
  return options;
}

void CheckArgs(const ExportArgs& a) {
  if (a.size < 115 || a.size > 920 || a.size % 115 != 0)
    throw InputError("--size must be one of 115, 230, ..., 920");
  if (a.notation < 0 || a.notation > 2) throw InputError("--notation must be 0, 1 or 2");
  if (a.capture != "x" && a.capture != ":") throw InputError("--capture must be x or :");
}

// Reads the listed games of the database one at a time.
TGameSource DatabaseSource(TKelvraDB& db, std::shared_ptr<std::vector<int>> numbers,
                           int& unreadable) {
  TGameSource source;
  source.count = static_cast<int>(numbers->size());
  source.read = [&db, numbers, &unreadable](int index, TGame& game) {
    if (db.ReadGame((*numbers)[static_cast<std::size_t>(index)], false, game)) return true;
    ++unreadable;
    return false;
  };
  return source;
}

struct PositionOfArgs {
  TBoard board;
  bool black_to_move = false;
  std::uint8_t type = 0;
  std::optional<TMove> last_move;  // the move that led to the position
};

// The position of --fen/--type, or of game --games N after --move half-moves of its main line.
PositionOfArgs ResolvePosition(const ExportArgs& a, TGame* game_out = nullptr) {
  PositionOfArgs p;
  if (a.db.empty()) {
    if (game_out) throw InputError("--db is required");
    p.type = TypeArgument(a.type_text);
    const FenPosition parsed = PositionArgument(p.type, !a.fen.empty(), a.fen);
    p.board = parsed.board;
    p.black_to_move = parsed.black_to_move;
    return p;
  }
  TKelvraDB db;
  OpenExisting(a.db, db);
  const auto numbers = ParseGameList(a.games.empty() ? "1" : a.games, db.Size());
  if (numbers.size() != 1) throw InputError("give one game with --games");
  TGame game;
  if (const TDbStatus read = db.ReadGame(numbers.front(), false, game); !read) {
    if (!read.GameUnreadable()) throw InputError(DbErrorText(read));
    throw InputError("game " + std::to_string(numbers.front()) + " cannot be read");
  }
  p.type = game.Header.TypeOfGame;
  p.board = UnpackBoard(game.StartBoard);
  p.black_to_move = game.Header.FirstMove == black;
  const auto children = ChildrenIndex(game);
  int node = 0;
  for (int i = 0; i < a.move; ++i) {
    const auto& next = children[static_cast<std::size_t>(node)];
    if (next.empty())
      throw InputError("the main line has only " + std::to_string(i) + " half-moves");
    node = next.front();
    MakeMove(game.Moves[static_cast<std::size_t>(node)], p.board, p.type);
    p.black_to_move = !p.black_to_move;
    p.last_move = game.Moves[static_cast<std::size_t>(node)];
  }
  if (game_out) *game_out = std::move(game);
  return p;
}

void RequireOut(const ExportArgs& a) {
  if (a.out.empty()) throw InputError("--out is required");
}

int RunRtf(const ExportArgs& a, Streams s) {
  RequireOut(a);
  if (a.db.empty()) throw InputError("--db is required");
  TKelvraDB db;
  OpenExisting(a.db, db);
  int unreadable = 0;
  const auto source = DatabaseSource(
      db, std::make_shared<std::vector<int>>(ParseGameList(a.games, db.Size())), unreadable);
  std::string error;
  int written = 0;
  // With --out - the document goes to stdout and the summary to stderr.
  const bool to_stdout = IsStdout(a.out);
  const std::string path =
      to_stdout ? StdoutTempPath(".rtf") : render::WithExtension(a.out, ".rtf");
  if (!ExportRtf(source, path, OptionsOf(a), &error, &written)) throw InputError(error);
  std::ostream& summary = to_stdout ? s.err : s.out;
  if (to_stdout) CopyToStdout(path, s.out);
  summary << "wrote " << written << " games to " << (to_stdout ? "stdout" : path) << '\n';
  if (unreadable) summary << "skipped " << unreadable << " unreadable games\n";
  return 0;
}

int RunHtml(const ExportArgs& a, Streams s) {
  if (a.db.empty()) throw InputError("--db is required");
  const bool upload = !a.ftp.site.empty();
  if (!upload) RequireOut(a);
  TKelvraDB db;
  OpenExisting(a.db, db);
  int unreadable = 0;
  const auto source = DatabaseSource(
      db, std::make_shared<std::vector<int>>(ParseGameList(a.games, db.Size())), unreadable);
  TFtpSettings ftp = a.ftp;
  std::string base;
  if (!a.out.empty()) {
    base = fs::path(a.out).replace_extension().string();
  } else {
    // Publishing without a local copy: a fresh folder in the temporary folder.
    const fs::path folder = fs::temp_directory_path() / ("KEL" + RandomName(8));
    fs::create_directories(folder);
    if (ftp.file_name.empty()) ftp.file_name = RandomName(10) + ".htm";
    base = (folder / fs::path(ftp.file_name).replace_extension()).string();
  }
  if (ftp.file_name.empty()) ftp.file_name = fs::path(base).filename().string() + ".htm";
  THtmlOptions html;
  html.title = a.title;
  html.active = a.active;
  html.static_diagrams = a.static_diagrams;
  html.add_pdn = !a.no_pdn;
  html.tournament_names = !a.no_tournament_names;
  const THtmlResult result = ExportHtml(source, base, html, OptionsOf(a));
  if (!result.ok) throw InputError(result.error);
  s.out << "wrote " << result.games << " games to " << base << ".htm (" << result.files.size()
        << " files)\n";
  if (unreadable) s.out << "skipped " << unreadable << " unreadable games\n";
  if (upload) {
    const TFtpResult sent = FtpUpload(ftp, HtmlUploadItems(base, ftp.file_name, a.active));
    if (!sent.ok) throw InputError(sent.error);
    s.out << "uploaded " << sent.uploaded << " files to " << ftp.site << '\n';
    if (!ftp.web_folder.empty()) s.out << "address " << PublishedAddress(ftp) << '\n';
  }
  return 0;
}

int RunPicture(const ExportArgs& a, Streams s) {
  const PositionOfArgs p = ResolvePosition(a);
  render::TDiagramOptions options = OptionsOf(a).diagram;
  std::string error;
  if (a.kind == "bmp") {
    // The picture as the screen board shows it: optionally with square names
    // and the last move highlighted.
    RequireOut(a);
    render::TDrawOptions draw;
    draw.reversed = a.reversed;
    draw.show_coords = a.coords;
    if (a.highlight_last && p.last_move) draw.highlighted = render::HighlightSquares(*p.last_move);
    const auto picture =
        render::ScalePicture(render::DrawBoard(p.board, p.type, draw, options.look), a.size);
    const std::string path = render::WithExtension(a.out, ".bmp");
    if (!render::WriteBmp(picture, path, &error)) throw InputError(error);
    s.out << "wrote " << path << '\n';
    return 0;
  }
  if (!a.ftp.site.empty()) {
    // Upload of a diagram: a random name in the temporary folder, then the
    // image element that shows it.
    const std::string name = RandomName(10) + ".gif";
    const std::string path = (fs::temp_directory_path() / name).string();
    if (!render::WriteGifDiagram(p.board, p.type, path, options, &error)) throw InputError(error);
    const TFtpResult sent = FtpUpload(a.ftp, {{path, name}});
    if (!sent.ok) throw InputError(sent.error);
    TFtpSettings shown = a.ftp;
    shown.file_name = name;
    s.out << "<img src=\"" << PublishedAddress(shown) << "\">\n";
    return 0;
  }
  RequireOut(a);
  const std::string path = render::WithExtension(a.out, ".gif");
  if (!render::WriteGifDiagram(p.board, p.type, path, options, &error)) throw InputError(error);
  s.out << "wrote " << path << '\n';
  return 0;
}

int RunGifSeries(const ExportArgs& a, Streams s) {
  RequireOut(a);
  TGame game;
  ExportArgs start = a;
  start.move = 0;
  ResolvePosition(start, &game);
  std::string error;
  const auto files = render::WriteGifSeries(game, a.out, OptionsOf(a).diagram, &error);
  if (!error.empty()) throw InputError(error);
  s.out << "wrote " << files.size() << " files " << files.front() << " .. " << files.back() << '\n';
  return 0;
}

int RunText(const ExportArgs& a, Streams s) {
  const PositionOfArgs p = ResolvePosition(a);
  if (a.kind == "text") {
    s.out << TextDiagram(p.board, p.type);
  } else if (a.kind == "fen") {
    s.out << WriteFEN(p.board, p.black_to_move, p.type) << '\n';
  } else {
    s.out << PieceList(p.board, p.black_to_move, p.type) << '\n';
  }
  return 0;
}

int Run(ExportArgs a, Streams s) {
  CheckArgs(a);
  if (!a.pieces_dir.empty()) {
    a.piece_set = std::make_shared<render::TPieceSet>();
    if (render::LoadPieceSetFolder(a.pieces_dir, *a.piece_set) == 0)
      throw InputError("no piece pictures (ws.bmp, wk.bmp, bs.bmp, bk.bmp) in " + a.pieces_dir);
  }
  if (a.kind == "rtf") return RunRtf(a, s);
  if (a.kind == "html") return RunHtml(a, s);
  if (a.kind == "gif" || a.kind == "bmp") return RunPicture(a, s);
  if (a.kind == "gifseries") return RunGifSeries(a, s);
  return RunText(a, s);
}

}  // namespace

void RegisterExportCommands(CLI::App& app, CommandRegistry& registry) {
  auto a = std::make_shared<ExportArgs>();
  auto* c =
      app.add_subcommand("export", "Export games as RTF or HTML, positions as pictures or texts");
  c->add_option("kind", a->kind, "rtf, html, gif, gifseries, bmp, text, fen or pieces")
      ->required()
      ->check(CLI::IsMember({"rtf", "html", "gif", "gifseries", "bmp", "text", "fen", "pieces"}));
  c->add_option("--db", a->db, "Database base name");
  c->add_option("--games", a->games,
                "Games, like 1-10,15 (rtf, html: default all; else one game, default 1)");
  c->add_option("--out", a->out,
                "Output file (its extension is replaced by the kind's); rtf: - for stdout");
  AddTypeOption(*c, a->type_text, "Game type of --fen (without --db)");
  AddFenOption(*c, a->fen, "Position (without --db); default the start position");
  c->add_option("--move", a->move, "Half-moves of the game's main line to play first (default 0)");
  c->add_flag("--active", a->active, "HTML: the framed page set with the move viewer");
  c->add_flag("--static-diagrams", a->static_diagrams, "HTML: a GIF for each [#] in comments");
  c->add_flag("--no-pdn", a->no_pdn, "HTML: no PDN file beside the pages");
  c->add_flag("--no-tournament-names", a->no_tournament_names,
              "HTML: no header line under game links");
  c->add_option("--size", a->size, "Diagram size: 115, 230, ..., 920 (default 230)");
  c->add_option("--title", a->title, "HTML page title");
  c->add_flag("--reversed", a->reversed, "Diagrams and the viewer board turned round");
  c->add_option("--notation", a->notation, "Move notation 0 full, 1 short, 2 extra short");
  c->add_option("--capture", a->capture, "Capture sign x or :");
  c->add_option("--result-style", a->result_style, "0: 1-0, 1/2; 1: 2-0, 1-1");
  c->add_option("--pieces", a->pieces_dir, "Piece set folder with ws.bmp, wk.bmp, bs.bmp, bk.bmp");
  // Colours as #RRGGBB, a name or the number 0x00BBGGRR, handed on as the number.
  auto colour = [](std::string text) {
    const auto value = ParseColour(text);
    if (!value)
      throw CLI::ValidationError("colour \"" + text +
                                 "\" is not #RRGGBB, a colour name or a number 0x00BBGGRR");
    return std::to_string(*value);
  };
  c->add_option("--dark", a->dark, "Dark square colour: #RRGGBB, a name or 0x00BBGGRR")
      ->transform(colour);
  c->add_option("--light", a->light, "Light square colour: #RRGGBB, a name or 0x00BBGGRR")
      ->transform(colour);
  c->add_flag("--coords", a->coords, "bmp: square names on the dark squares");
  c->add_flag("--highlight-last", a->highlight_last,
              "bmp: highlight the move that led to the position");
  c->add_option("--ftp-site", a->ftp.site, "Publish by FTP to this host[:port]");
  c->add_option("--ftp-user", a->ftp.user, "FTP user name");
  c->add_option("--ftp-password", a->ftp.password,
                "FTP password (default: $KELVRA_FTP_PASSWORD); used for this run only");
  c->add_option("--ftp-folder", a->ftp.folder, "Folder on the FTP site");
  c->add_option("--ftp-file-name", a->ftp.file_name, "Name of the page on the site");
  c->add_option("--ftp-web-folder", a->ftp.web_folder, "Public address of the FTP folder");
  registry.Add(c, [a](Streams s) {
    ExportArgs args = *a;
    if (args.ftp.password.empty())
      if (const char* env = std::getenv("KELVRA_FTP_PASSWORD")) args.ftp.password = env;
    return Run(args, s);
  });
}

}  // namespace kelvra::cli
