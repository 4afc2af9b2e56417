#include "gui/session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <system_error>
#include <thread>

#include "app/program_folder.h"
#include "endgame/edb.h"
#include "engine/eng_file.h"
#include "engine/eval.h"
#include "game/draw_rules.h"
#include "play/board_input.h"
#include "play/book_moves.h"
#include "render/board_picture.h"
#include "rules/movegen.h"

namespace kelvra::gui {

namespace fs = std::filesystem;

TSession::TSession() : games_(1) {}

TSession::~TSession() {
  if (engine) engine->StopAndWait();
}

void TSession::Problem(const std::string& text) {
  problems_.push_back(text);
  log.Write(text);
}

std::string TSession::ToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return cp_.ToUtf8(text);
}

render::TPieceFiles TSession::PieceFiles() const {
  auto path = [this](TSetting id) {
    const fs::path p(settings.Text(id));
    return (p.empty() || p.is_absolute() ? p : folder / p).string();
  };
  return {path(TSetting::FigWSName), path(TSetting::FigWKName), path(TSetting::FigBSName),
          path(TSetting::FigBKName)};
}

void TSession::Init(const fs::path& program_folder) {
  folder = program_folder;
  games_.assign(1, TGame{});
  current_ = 0;

  log.Open(folder / kLogFileName);
  log.Write(".");
  log.Write("Program started.");

  settings = TSettings(folder);
  const TIniLoadStatus ini_status = ini.Load(folder / kConfigFileName);
  if (!ini_status.ok()) {
    Problem(std::string(kConfigFileName) + ": " + ini_status.error + "; defaults apply");
    ini = TIniFile{};
  }
  settings.Load(ini);

  if (settings.Bool(TSetting::PlayingMode))
    ctl.EnterPlayMode();
  else
    ctl.EnterAnalysisMode(false);

  const std::string language_name = settings.Text(TSetting::LanguageName);
  const TLanguageReadStatus lang_status =
      ReadLanguage(LanguageFolder(folder), language_name, language);
  if (!lang_status.ok())
    Problem("Languages/" + language_name + ".txt: " + lang_status.error + "; English texts apply");

  // Parameter files of every type.
  FallBackToDefaultEngineFiles(settings);
  for (std::uint8_t t = 1; t <= kGameTypeCount; ++t) {
    TEngineParams& p = params_[t];
    DefaultEngineParams(t, p);
    p.EngineName = settings.Text(PerType(TSetting::EngineName, t));
    p.UseBook = settings.Bool(PerType(TSetting::UseBook, t));
    p.Book = settings.Text(PerType(TSetting::Book, t));
    const int generation = settings.Integer(PerType(TSetting::EngineGeneration, t));
    // Frisian and Canadian have only the board search.
    p.Engine = (t == kFrisian || t == kCanadian) ? kBoardSearch
               : generation == 2                 ? kSearch2
               : generation != 0                 ? kMaskSearch
                                                 : kBoardSearch;
    const TEvalFuncNew built_in = p.EvalFunc;
    const TEngReadStatus st = LoadEvalFunc(folder, t, p);
    // A file read only in part would leave a mix of its values and nothing.
    if (st.found && !st.ok()) {
      p.EvalFunc = built_in;
      DeriveEvalTables(p.EvalFunc);
    }
    if (st.found && !st.ok())
      Problem("EvalFunc/" + std::string(GameTypeName[t]) + "/" + p.EngineName + ": " + st.error +
              (st.error_line ? " (line " + std::to_string(st.error_line) + ")" : "") +
              "; built-in parameters apply");
    if (const std::string problem = LoadSearch2Weights(folder, t, p); !problem.empty())
      Problem(problem);
  }

  // Learning store, engine, endgame folder.
  learn = std::make_unique<TLearnStore>(folder / "Learn",
                                        [this](std::string_view line) { log.Write(line); });
  learn->SelfTeaching.store(settings.Bool(TSetting::Learning));
  engine = std::make_unique<TEngineLink>(settings.Integer(TSetting::KelvraMemory), learn.get());
  // A configuration without a thread count uses every core.
  if (!ini.HasKey("Engines", "ThreadsCount"))
    settings.SetInteger(TSetting::ThreadsCount,
                        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 64));
  engine->SetThreads(settings.Integer(TSetting::ThreadsCount));
  engine->SetEdbMemory(settings.Integer(TSetting::EDBMemory));
  engine->SetEdb(settings.Text(TSetting::EDPath), folder);
  engine->SetLearning(settings.Bool(TSetting::Learning));
  engine->SetUseLearning(settings.Bool(TSetting::UseLearning));
  engine->SetHashReplace(settings.Bool(TSetting::HashReplace));
  engine->SetNotation({NotationStyle(), CaptureSign(), Notation()});

  int type = settings.Integer(TSetting::TypeOfGame);
  if (!IsValidGameType(static_cast<std::uint8_t>(type))) type = kRussian;
  Game().Header.TypeOfGame = static_cast<std::uint8_t>(type);
  ClearGame(Game(), static_cast<std::uint8_t>(type));
  learn->LoadLearning(static_cast<std::uint8_t>(type));
  SwitchGameType(static_cast<std::uint8_t>(type), false);
  NewGame();
}

bool TSession::Close(std::string* error) {
  if (engine) engine->StopAndWait();
  settings.SetInteger(TSetting::TypeOfGame, Type());
  settings.SetBool(TSetting::PlayingMode, !ctl.modes.analysis);
  for (std::uint8_t t = 1; t <= kGameTypeCount; ++t) {
    settings.SetText(PerType(TSetting::EngineName, t), params_[t].EngineName);
    settings.SetBool(PerType(TSetting::UseBook, t), params_[t].UseBook);
    settings.SetText(PerType(TSetting::Book, t), params_[t].Book);
    settings.SetInteger(PerType(TSetting::EngineGeneration, t), params_[t].Engine);
  }
  settings.Store(ini);
  std::string why;
  const bool ok = ini.Save(folder / kConfigFileName, &why);
  if (!ok) Problem(std::string(kConfigFileName) + ": " + why);
  if (error) *error = why;
  if (learn && learn->Type() != 0) learn->WriteLearnFile(learn->ExportPath(learn->Type()), false);
  log.Close();
  return ok;
}

NotationOptions TSession::Notation() const {
  NotationOptions o;
  o.PoolChessNotation = settings.Bool(TSetting::PoolChessNotation);
  o.UseItalPDN = settings.Bool(TSetting::UseItalPDN);
  o.ShowJamaican = settings.Bool(TSetting::ShowJamaican);
  o.PoolWhiteBottom = settings.Bool(TSetting::PoolWhiteBottom);
  return o;
}

TBallotLoad TSession::NewGame(int kind) {
  if (engine) engine->StopAndWait();
  ctl.modes.blind = false;
  ctl.NewGame();
  const std::uint8_t type = Type();
  TGame& g = Game();
  ClearGame(g, type);
  if (engine) engine->ClearHash();
  g.CurMovPos = 0;
  g.CurBoard = StartPosition(type);
  g.StartBoard = PackBoard(g.CurBoard);
  g.SideToMove = white;
  g.Header.FirstMove = white;
  TBallotLoad ballot = TBallotLoad::kNoBallots;
  if (kind == 1 || kind == 2) {
    static std::mt19937 rng{std::random_device{}()};
    ballot = LoadBallotGame(folder / "Ballots", type,
                            kind == 1 ? TBallotKind::kTwoMove : TBallotKind::kFull, rng, g);
  }
  const std::string& player = settings.Text(TSetting::RegistrationName);
  g.WhiteName = player.empty() ? Text(239) : player;
  const TEngineParams& p = params_[type];
  g.BlackName = p.Engine == kSearch2      ? "Kelvra 4 [" + p.EngineName + "]"
                : p.Engine == kMaskSearch ? "Kelvra 3.0 [" + p.EngineName + "]"
                                          : "Kelvra 2.11";
  g.Tournament = NewGameTournament(ctl.time, Text(lang::kNewGame));
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  g.Header.Date.Year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  g.Header.Date.Month = static_cast<std::uint8_t>(tm.tm_mon + 1);
  g.Header.Date.Day = static_cast<std::uint8_t>(tm.tm_mday);
  g.Modified = false;
  RefreshBook();
  return ballot;
}

void TSession::LoadGame(const TGame& game) {
  if (engine) engine->StopAndWait();
  const std::uint8_t old_type = Type();
  const std::uint8_t type = game.Header.TypeOfGame;
  const bool closed = Game().Closed;
  Game() = game;
  Game().Closed = closed;
  if (IsValidGameType(type) && type != old_type) {
    // The switch works from the type in the slot: start from the old one.
    Game().Header.TypeOfGame = old_type;
    SwitchGameType(type, true);
  }
  DescribeOpeningShift(Game());
  GoToMove(Game(), Game().Header.ShowFrom);
  RefreshBook();
}

std::vector<TWindowMenuItem> TSession::WindowMenu() const {
  std::vector<TWindowMenuItem> items;
  items.push_back({-1, Text(224), false});
  items.push_back({-2, Text(225), false});
  items.push_back({-3, "", false});
  for (int i = 0; i < SlotCount(); ++i) {
    const TGame& g = games_[static_cast<std::size_t>(i)];
    if (g.Closed) continue;
    items.push_back({i,
                     g.WhiteName + " - " + g.BlackName + " (" + g.Tournament + ") " +
                         std::to_string(g.Header.Date.Year),
                     i == current_});
  }
  return items;
}

void TSession::WindowCommand(int tag) {
  if (engine) engine->StopAndWait();
  const std::uint8_t old_type = Type();
  if (tag == -1) {
    games_.emplace_back();
    current_ = SlotCount() - 1;
    Game().Header.TypeOfGame = old_type;
    NewGame();
    return;
  }
  if (tag == -2) {
    int open = 0;
    for (const TGame& g : games_) open += g.Closed ? 0 : 1;
    if (open <= 1) {
      NewGame();
      return;
    }
    Game().Closed = true;
    for (int i = 0; i < SlotCount(); ++i)
      if (!games_[static_cast<std::size_t>(i)].Closed) {
        current_ = i;
        break;
      }
  } else if (tag >= 0 && tag < SlotCount() && !games_[static_cast<std::size_t>(tag)].Closed) {
    current_ = tag;
  } else {
    return;
  }
  if (Type() != old_type) {
    const std::uint8_t t = Type();
    // The switch works on the current game's type field: start from the old.
    Game().Header.TypeOfGame = old_type;
    SwitchGameType(t, true);
  }
  RefreshBook();
}

TSwitchPlan TSession::SwitchGameType(std::uint8_t code, bool keep_game) {
  if (engine) engine->StopAndWait();
  const std::uint8_t current = Type();
  const bool same_size =
      IsValidGameType(current) && GameTypeRules[current].Squares == GameTypeRules[code].Squares;
  TSwitchPlan plan =
      PlanSwitchGameType(IsValidGameType(current) ? current : code, engine_type_, code, keep_game);
  if (plan.save_old_learning && learn && learn->Type() != 0)
    learn->WriteLearnFile(learn->ExportPath(learn->Type()), false);
  if (plan.load_new_learning && learn) learn->LoadLearning(code);
  if (plan.reset_engine_tables && engine) engine->SwitchType(code);
  engine_type_ = code;
  Game().Header.TypeOfGame = code;
  OpenBook();
  // A game of another board size cannot be kept on the new board.
  if (!same_size && !keep_game) NewGame();
  ValidateMoveTree(Game(), false);
  RefreshBook();
  return plan;
}

void TSession::OpenBook() {
  book_.Close();
  const TEngineParams& p = params_[Type()];
  if (!p.Book.empty()) book_.Open(p.Book);
  if (engine) {
    TBookSettings bs;
    bs.level = settings.Integer(TSetting::BookLevel);
    bs.max_moves = settings.Integer(TSetting::BookMaxMoves);
    bs.min_pieces = settings.Integer(TSetting::BookMinDraughts);
    engine->SetBook(MakeBookHook(book_, bs, std::random_device{}()));
  }
}

void TSession::ReopenBook() {
  OpenBook();
  RefreshBook();
}

std::string TSession::BookFileName() const {
  if (!book_.IsOpen()) return {};
  return fs::path(params_[Type()].Book).filename().string();
}

void TSession::RefreshBook() {
  book_moves_ = {};
  if (book_.IsOpen()) {
    TBookNotation bn;
    bn.style = NotationStyle();
    bn.capture_sign = CaptureSign();
    bn.options = Notation();
    book_.Lookup(Type(), book_moves_, Game().CurBoard, Game().SideToMove, bn);
  }
}

std::string TSession::MainLineText() const {
  const TGame& g = Game();
  std::string text = g.WhiteName + " - " + g.BlackName;
  if (!g.Tournament.empty()) text += " (" + g.Tournament + ")";
  text += "\n";
  const int style = NotationStyle();
  const std::string capture = CaptureSign();
  int node = 0;
  int ply = 0;
  const int first = g.Header.NumerationFrom + 1 + (g.Header.FirstMove == black ? 1 : 0);
  for (;;) {
    const std::vector<int> children = GetChildren(g, node);
    if (children.empty()) break;
    node = children.front();
    const int p = first + ply;
    text += MoveNumberPrefix(g, p, ply == 0);
    const TMove& m = g.Moves[static_cast<std::size_t>(node)];
    std::string move = MoveToText(m, g.Header.TypeOfGame, style, capture, Notation());
    if (node == g.CurMovPos) move = "[" + move + "]";
    text += move + " ";
    ++ply;
  }
  if (g.Header.Result != 0)
    text += std::string(ResultText(g.Header.Result, settings.Integer(TSetting::ResType)));
  return text;
}

std::vector<int> TSession::Highlight() const {
  const TGame& g = Game();
  if (!settings.Bool(TSetting::HighlightMove) || g.CurMovPos <= 0 ||
      static_cast<std::size_t>(g.CurMovPos) >= g.Moves.size())
    return {};
  return render::HighlightSquares(g.Moves[static_cast<std::size_t>(g.CurMovPos)]);
}

TMoveList TSession::LegalMoves() const {
  const TGame& g = Game();
  return UserMoves(g.CurBoard, g.SideToMove == black, g.Header.TypeOfGame,
                   settings.Bool(TSetting::PoolChessNotation));
}

void TSession::StartThinking(std::int64_t now) {
  if (!engine) return;
  ctl.EngineStarted(now);
  TThinkRequest r;
  r.analysis = ctl.modes.analysis;
  r.extended = ctl.modes.extended;
  r.level = ctl.Depth();
  r.time = ctl.time;
  engine->Start(Game(), params_[Type()], r);
}

TThinkOutcome TSession::FinishEngine() {
  TThinkOutcome out = engine->Finish(Game(), !ctl.modes.analysis);
  if (out.end.clock_stopped) ctl.clock.Stop();
  return out;
}

fs::path ResolveProgramFolder(const std::string& home) {
  return kelvra::ResolveProgramFolder(home, KELVRA_SOURCE_DATA_DIR, true);
}

}  // namespace kelvra::gui
