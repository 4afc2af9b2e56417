#include "gui/main_window_tools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <random>

#include "endgame/edb_file.h"
#include "engine/eval.h"
#include "export/rtf_export.h"
#include "game/clipboard_text.h"
#include "game/fen.h"
#include "gui/edb_window.h"
#include "gui/export_diagram_window.h"
#include "gui/game_editor.h"
#include "gui/main_window.h"
#include "gui/match_windows.h"
#include "gui/picture_image.h"
#include "gui/progress_window.h"
#include "gui/server_test_window.h"
#include "gui/session.h"
#include "io/file.h"
#include "render/diagram.h"
#include "render/picture_io.h"
#include "rules/bitboard64.h"

namespace kelvra::gui {

namespace fs = std::filesystem;

namespace {

// Ten characters drawn from digits and lower-case letters: the name of an
// uploaded diagram.
std::string RandomDiagramName() {
  static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, 35);
  std::string name;
  for (int i = 0; i < 10; ++i) name += kChars[pick(device)];
  return name + ".gif";
}

}  // namespace

MainWindowTools::MainWindowTools(MainWindow& window, TSession& session)
    : QObject(&window), w_(window), s_(session) {
  save_name = [this](const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getSaveFileName(&w_, title, folder, filter);
  };
  open_name = [this](const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(&w_, title, folder, filter);
  };
  open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  ask_size = [this] { return RunExportDiagramDialog(&w_, T(151), T(68), size_); };
  // The diagram server as configured; a remembered password comes with it.
  const auto text = [this](const char* key) {
    return s_.ini.ReadText(kDiagramFtpSection, key, "");
  };
  server_.site = text("Site");
  server_.user = text("User");
  server_.folder = text("Folder");
  server_.web_folder = text("WebFolder");
  server_.remember_password = s_.ini.HasKey(kDiagramFtpSection, "Pass");
  server_.password = text("Pass");
}

MainWindowTools::~MainWindowTools() = default;

QString MainWindowTools::T(int n) const {
  return QString::fromUtf8(s_.ToUtf8(s_.Text(n)));
}

QString MainWindowTools::U(const std::string& text) const {
  return QString::fromUtf8(s_.ToUtf8(text));
}

void MainWindowTools::Message(const QString& text) const {
  if (w_.show_message) w_.show_message(text);
}

// ------------------------------------------------------------------- menus

void MainWindowTools::FillCoachMenu(QMenu* coach) {
  auto add = [this](QMenu* m, const QString& text, void (MainWindowTools::*slot)()) {
    QAction* a = m->addAction(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* diagram = coach->addMenu(T(151));
  add(diagram, T(302), &MainWindowTools::CopyTextDiagram);
  add(diagram, T(303), &MainWindowTools::CopyFen);
  add(diagram, T(304), &MainWindowTools::CopyPieceList);
  add(diagram, T(305), &MainWindowTools::CopyPicture);
  add(diagram, "*.GIF", &MainWindowTools::ExportGif);
  add(diagram, "Diagram server (FTP)", &MainWindowTools::UploadDiagram);
  connect(diagram->addAction("Diagram server settings..."), &QAction::triggered, this, [this] {
    if (DiagramServerSettings()) SaveServerSettings();
  });
  add(coach, T(277), &MainWindowTools::ExportGifSeries);
  QMenu* game = coach->addMenu(T(238));
  add(game, "*.RTF", &MainWindowTools::ExportGameRtf);
  add(game, "*.PDN", &MainWindowTools::ExportGamePdn);
}

void MainWindowTools::AddHiddenMenus(QMenu* options) {
  // "Connect to Internet game server": hidden until "Visible".
  server_item_ = options->addAction(T(35));
  server_item_->setVisible(temp_visible_);
  connect(server_item_, &QAction::triggered, this, [this] { ShowServerTestWindow(); });

  temp_ = w_.menuBar()->addMenu("Temp");
  temp_->menuAction()->setVisible(temp_visible_);
  auto add = [this](const QString& text, auto slot) {
    QAction* a = temp_->addAction(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QAction* edit_engine = temp_->addAction(T(279));
  edit_engine->setObjectName("edit_engine");
  connect(edit_engine, &QAction::triggered, &w_, &MainWindow::ShowParamEditor);
  // The shortcut lives on the window, so it works while the menu is hidden.
  QAction* visible = add("Visible", &MainWindowTools::ShowHiddenMenus);
  visible->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F11));
  if (!visible_shortcut_) {
    visible_shortcut_ = new QAction(this);
    visible_shortcut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F11));
    visible_shortcut_->setShortcutContext(Qt::WindowShortcut);
    connect(visible_shortcut_, &QAction::triggered, this, &MainWindowTools::ShowHiddenMenus);
    w_.addAction(visible_shortcut_);
  }
  visible->setShortcut({});  // the window's shortcut answers; the item shows the keys
  visible->setText("Visible\tCtrl+F11");
  temp_->addSeparator();
  add("Test evfunc genet", [this] { EvfuncTestCommand(); });
  add("Create EB list", &MainWindowTools::CreateEbList);
  add("get curpos eval", &MainWindowTools::CurrentEval);
  add("Engines Tourn", [this] { EnginesTournCommand(); });
  add("Engines Match", &MainWindowTools::EnginesMatchCommand);
  add("Engine Genetics", [this] { EnginesTournCommand(); });
  add("EDB1", [this] { ShowEdbWindow(); });
  add("RunAndConnect", [] {});
  add("Rewrite lang files", &MainWindowTools::RewriteLanguages);
  add("lines info", &MainWindowTools::LinesInfo);
}

void MainWindowTools::ShowHiddenMenus() {
  temp_visible_ = true;
  if (temp_) temp_->menuAction()->setVisible(true);
  if (server_item_) server_item_->setVisible(true);
}

// ------------------------------------------------------- diagram commands

void MainWindowTools::CopyTextDiagram() {
  const TGame& g = s_.Game();
  QApplication::clipboard()->setText(
      QString::fromLatin1(TextDiagram(g.CurBoard, g.Header.TypeOfGame)));
  Message("Ok.\rUse Kelvra Draughts font!");
}

void MainWindowTools::CopyFen() {
  const TGame& g = s_.Game();
  QApplication::clipboard()->setText(
      U(WriteFEN(g.CurBoard, g.SideToMove == black, g.Header.TypeOfGame, s_.Notation())));
  Message("Ok.");
}

void MainWindowTools::CopyPieceList() {
  const TGame& g = s_.Game();
  TPieceListTexts texts;
  texts.white_moves = s_.Text(129);
  texts.black_moves = s_.Text(130);
  texts.white = s_.Text(57);
  texts.black = s_.Text(58);
  const QString line =
      U(PieceList(g.CurBoard, g.SideToMove == black, g.Header.TypeOfGame, s_.Notation(), texts));
  QApplication::clipboard()->setText(line);
  Message(line);
}

std::optional<int> MainWindowTools::AskSize() {
  std::optional<int> size = ask_size();
  if (size) size_ = *size;
  return size;
}

void MainWindowTools::CopyPicture() {
  const std::optional<int> size = AskSize();
  if (!size) return;
  const render::TPicture picture = render::ScalePicture(w_.MasterPicture(), *size);
  QApplication::clipboard()->setImage(ToQImage(picture));
}

// The GIF file name from the dialog, with its extension made ".gif"; empty
// when the dialog was cancelled.
std::string MainWindowTools::GifPath(const QString& title) {
  const QString path = save_name(title, "GIF-file (*.GIF)", QString());
  if (path.isEmpty()) return {};
  return render::WithExtension(path.toStdString(), ".gif");
}

namespace {

render::TDiagramOptions DiagramOptions(MainWindow& w, TSession& s, int size) {
  render::TDiagramOptions o;
  o.size = size;
  o.reversed = s.ctl.modes.reversed;
  o.notation = s.Notation();
  o.look = w.BoardLook();
  return o;
}

}  // namespace

void MainWindowTools::ExportGif() {
  const std::optional<int> size = AskSize();
  if (!size) return;
  const std::string path = GifPath("Export diagram to *.GIF");
  if (path.empty()) return;
  const TGame& g = s_.Game();
  std::string error;
  if (!render::WriteGifDiagram(g.CurBoard, g.Header.TypeOfGame, path, DiagramOptions(w_, s_, *size),
                               &error))
    Message(U(error));
}

void MainWindowTools::ExportGifSeries() {
  const std::optional<int> size = AskSize();
  if (!size) return;
  const std::string path = GifPath("Export diagram to *.GIF");
  if (path.empty()) return;
  std::string error;
  render::WriteGifSeries(s_.Game(), path, DiagramOptions(w_, s_, *size), &error);
  if (!error.empty()) Message(U(error));
}

bool MainWindowTools::DiagramServerSettings() {
  return RunDiagramServerDialog(&w_, server_);
}

void MainWindowTools::SaveServerSettings() {
  for (const auto& [key, value] : FtpConfigEntries(server_))
    s_.ini.WriteText(kDiagramFtpSection, key, value);
  // A password not to be remembered is kept for this run only.
  if (!server_.remember_password) s_.ini.DeleteKey(kDiagramFtpSection, "Pass");
}

void MainWindowTools::UploadDiagram() {
  const std::optional<int> size = AskSize();
  if (!size) return;
  if (server_.site.empty()) {
    if (!DiagramServerSettings() || server_.site.empty()) return;
    SaveServerSettings();
  }
  const std::string name = RandomDiagramName();
  const std::string path = (fs::path(QDir::tempPath().toStdString()) / name).string();
  const TGame& g = s_.Game();
  std::string error;
  if (!render::WriteGifDiagram(g.CurBoard, g.Header.TypeOfGame, path, DiagramOptions(w_, s_, *size),
                               &error)) {
    Message(U(error));
    return;
  }
  // The transfer runs on a worker; the window keeps answering meanwhile.
  TFtpResult sent;
  const TFtpSettings server = server_;
  RunWithProgress(&w_, T(151), QString::fromStdString(server.site), [&](const TDbProgress&) {
    sent = FtpUpload(server, {{path, name}});
  });
  std::error_code removed;
  fs::remove(path, removed);  // the picture was only made to be sent
  if (!sent.ok) {
    Message(QString::fromStdString(sent.error));
    return;
  }
  TFtpSettings shown = server;
  shown.file_name = name;
  const QString address = QString::fromStdString(PublishedAddress(shown));
  QApplication::clipboard()->setText("<img src=\"" + address + "\">");
  open_url(QUrl(address));
}

void MainWindowTools::ExportGameRtf() {
  const fs::path folder = s_.folder / "Export" / "RTF";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const QString chosen =
      save_name("Save RTF File", "Rich Text Format (*.RTF)", QString::fromStdString(folder));
  if (chosen.isEmpty()) return;
  const std::string path = render::WithExtension(chosen.toStdString(), ".rtf");
  TExportOptions options;
  options.notation_style = s_.NotationStyle();
  options.capture_sign = s_.CaptureSign();
  options.result_style = s_.settings.Integer(TSetting::ResType);
  options.notation = s_.Notation();
  TRtfDocument document(options);
  document.WriteGame(1, s_.Game());
  std::string error;
  if (!document.Save(path, &error)) {
    Message(U(error));
    return;
  }
  open_url(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()));
  open_url(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void MainWindowTools::ExportGamePdn() {
  const fs::path folder = s_.folder / "Export" / "PDN";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const QString chosen =
      save_name(T(102), "Portable Draughts Notation (*.PDN)", QString::fromStdString(folder));
  if (chosen.isEmpty()) return;
  const QString path = QString::fromStdString(render::WithExtension(chosen.toStdString(), ".pdn"));
  // An existing file gets the game appended.
  if (!w_.Editor()->SavePdnFile(path, QFileInfo::exists(path))) return;
  open_url(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// ------------------------------------------------------- developer tools

void MainWindowTools::CreateEbList() {
  fs::path folder = s_.folder;
  for (const char* part : {"ed", "Russian", "wdl", "gen"}) folder = ChildNoCase(folder, part);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& n : names) list += n + "\r\n";
  const fs::path out = s_.folder / "list.txt";
  if (!io::WriteFileAtomic(out, list).ok())
    Message("Cannot write " + QString::fromStdString(out.string()));
}

void MainWindowTools::CurrentEval() {
  const TGame& g = s_.Game();
  const std::uint8_t type = g.Header.TypeOfGame;
  if (!HasMaskLayout(type)) {
    Message("Evaluation=none: this game type has no 64-bit form");
    return;
  }
  // The evaluation sees the side to move as White.
  TBitBoard64 p = BoardToBit64(g.CurBoard, type);
  if (g.SideToMove == black) MirrorMasks(p, type);
  const TEvalFuncNew& f = s_.Params().EvalFunc;
  Message("Evaluation=" + QString::number(Evaluate(p, 0, GetStage(p, f), type, f)));
}

void MainWindowTools::RewriteLanguages() {
  // A table of its own: the texts on screen stay those of the chosen language.
  TLanguageTable table;
  const TLanguageRewrite r = RewriteLanguageFiles(LanguageFolder(s_.folder), table);
  QString text = QString("%1 language files rewritten.").arg(r.rewritten.size());
  for (const std::string& e : r.errors) text += "\n" + U(e);
  Message(text);
}

void MainWindowTools::LinesInfo() {
  const TGame& g = s_.Game();
  int used = 0;
  const int last = std::min<int>(g.Header.LastMove, static_cast<int>(g.Moves.size()) - 1);
  for (int i = 1; i <= last; ++i)
    if (!g.Moves[static_cast<std::size_t>(i)].free) ++used;
  Message("Total=" + QString::number(used) + "/" + QString::number(g.Header.LastMove));
}

// ------------------------------------------------------- tool windows

MatchRunWindow* MainWindowTools::RunWindow() const {
  return run_window_;
}

bool MainWindowTools::ToolRunning() const {
  return run_window_ && run_window_->Running();
}

bool MainWindowTools::StopTool() {
  if (!ToolRunning()) return false;
  run_window_->StopMatch();
  return true;
}

EdbWindow* MainWindowTools::ShowEdbWindow() {
  if (!edb_) edb_ = new EdbWindow(s_, &w_);
  edb_->show();
  edb_->raise();
  return edb_;
}

ServerTestWindow* MainWindowTools::ShowServerTestWindow() {
  if (!server_window_) server_window_ = new ServerTestWindow(&w_);
  server_window_->show();
  server_window_->raise();
  return server_window_;
}

EvfuncTestWindow* MainWindowTools::EvfuncTestCommand() {
  if (!evfunc_) evfunc_ = new EvfuncTestWindow(s_, &w_);
  evfunc_->show();
  evfunc_->raise();
  return evfunc_;
}

namespace {

// The run window's texts go to the main window's info panel; the STOP!
// button shows that a tool runs.
void Attach(MainWindow& w, MatchRunWindow* run) {
  run->info = [&w](const QString& text) { w.InfoPanel()->setText(text); };
  w.StopButton()->setText("STOP!");
  w.StopButton()->setStyleSheet("color: red; font-weight: bold;");
  QObject::connect(run, &MatchRunWindow::Finished, &w,
                   [&w] { w.StopButton()->setStyleSheet("color: green; font-weight: bold;"); });
}

}  // namespace

MatchRunWindow* MainWindowTools::StartEnginesMatch(const TMatchStart& start) {
  if (ToolRunning()) {
    Message("A match is running.");
    return nullptr;
  }
  s_.engine->StopAndWait();
  TMatchRunSetup setup;
  setup.openings = start.openings.toStdString();
  setup.games = start.games.toStdString();
  setup.folder = start.folder.toStdString();
  setup.type = s_.Type();
  setup.control = s_.ctl.time;
  setup.level = start.level ? start.level : s_.ctl.Depth();
  setup.threads = std::max(1, s_.settings.Integer(TSetting::ThreadsCount));
  setup.reference = std::make_shared<TEngineParams>(s_.Params());
  setup.match.max_rounds = start.max_rounds;
  setup.match.seed = std::random_device{}();
  if (run_window_) run_window_->deleteLater();
  run_window_ = new MatchRunWindow(std::move(setup), &w_);
  std::string error;
  if (!run_window_->Start(&error)) {
    Message(QString::fromStdString(error));
    return run_window_;
  }
  Attach(w_, run_window_);
  run_window_->show();
  return run_window_;
}

void MainWindowTools::EnginesMatchCommand() {
  if (ToolRunning()) return;
  s_.engine->StopAndWait();
  w_.SetPlayMode(true);
  w_.ShowSetTimeWindow();
  const QString folder = QString::fromStdString((s_.folder / "Bases").string());
  const QString filter = "Kelvra Sundaven Database (*.KSD)";
  Message("Open database with Sortition positions");
  const QString openings = open_name("Save To Database", filter, folder);
  if (openings.isEmpty()) return;
  {
    TKelvraDB db;
    if (!db.Open(openings.toStdString(), false).ok()) {
      Message("Cannot open " + openings);
      return;
    }
    Message("DB contains " + QString::number(db.Size()) + " positions");
    (void)db.Close();
  }
  Message("Open database to SaveGames");
  const QString games = save_name("Save To Database", filter, folder);
  if (games.isEmpty()) return;
  TMatchStart start;
  start.openings = openings;
  start.games = games;
  start.folder = QFileInfo(games).absolutePath();
  StartEnginesMatch(start);
}

MatchRunWindow* MainWindowTools::EnginesTournCommand() {
  if (ToolRunning()) return nullptr;
  s_.engine->StopAndWait();
  w_.SetPlayMode(true);
  TournamentDialog d(s_, &w_);
  if (d.exec() != QDialog::Accepted) return nullptr;
  TMatchRunSetup setup = d.Setup();
  setup.type = s_.Type();
  setup.level = s_.ctl.Depth();
  setup.threads = std::max(1, s_.settings.Integer(TSetting::ThreadsCount));
  setup.reference = std::make_shared<TEngineParams>(s_.Params());
  if (run_window_) run_window_->deleteLater();
  run_window_ = new MatchRunWindow(std::move(setup), &w_);
  std::string error;
  if (!run_window_->Start(&error)) {
    Message(QString::fromStdString(error));
    return run_window_;
  }
  Attach(w_, run_window_);
  run_window_->show();
  return run_window_;
}

}  // namespace kelvra::gui
