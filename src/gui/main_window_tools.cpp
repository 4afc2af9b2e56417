/*
 * Gives the main window its export and developer commands: copying and saving the current position
 * as text, FEN, piece list, picture or GIF, uploading a GIF to a diagram server, exporting the
 * game as RTF or PDN, and the tools of the hidden "Temp" menu. The constructor installs the dialog
 * and URL callbacks the commands ask through and loads the diagram server's settings from the
 * session's configuration. The menu builders only connect actions to these slots, and each slot
 * reads the session's current game when it is triggered. An engine tool posts a shared TEngineJob
 * to the engine's thread, which adds lines under the job's mutex; a 100 ms timer on the window
 * thread takes those lines and clears the job once it is finished or the engine is idle. Matches
 * and tournaments run in a MatchRunWindow, and StopTool stops whichever of the engine job or the
 * run is active, checking the job first.
 */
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
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>

#include "db/db_maintenance.h"
#include "db/openings.h"
#include "endgame/edb.h"
#include "endgame/edb_file.h"
#include "engine/eval.h"
#include "export/rtf_export.h"
#include "game/clipboard_text.h"
#include "game/diagram_grid.h"
#include "game/fen.h"
#include "gui/db_window.h"
#include "gui/edb_window.h"
#include "gui/export_diagram_window.h"
#include "gui/game_editor.h"
#include "gui/main_window.h"
#include "gui/match_windows.h"
#include "gui/picture_image.h"
#include "gui/progress_window.h"
#include "gui/server_test_window.h"
#include "gui/session.h"
#include "gui/tool_windows.h"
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
  // The table holds 36 characters before its terminating null, and pick draws from 0..35, so the
  // null is never chosen.
  static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The random_device itself is the generator for every draw, so no seeded engine is kept between
  // calls.
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, 35);
  std::string name;
  for (int i = 0; i < 10; ++i) name += kChars[pick(device)];
  // The extension makes every name 14 characters long.
  return name + ".gif";
}

}  // namespace

// The window is the QObject parent, so Qt deletes this object together with the window.
MainWindowTools::MainWindowTools(MainWindow& window, TSession& session)
    : QObject(&window), w_(window), s_(session) {
  // The callback takes (title, filter, folder), while QFileDialog takes the folder before the
  // filter, hence the swapped order here.
  save_name = [this](const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getSaveFileName(&w_, title, folder, filter);
  };
  open_name = [this](const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(&w_, title, folder, filter);
  };
  open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // The current size_ is the dialog's starting value, so it opens with the last confirmed size, or
  // 230 the first time.
  ask_size = [this] { return RunExportDiagramDialog(&w_, T(151), T(68), size_); };
  // The diagram server as configured; a remembered password comes with it.
  const auto text = [this](const char* key) {
    return s_.ini.ReadText(kDiagramFtpSection, key, "");
  };
  server_.site = text("Site");
  server_.user = text("User");
  server_.folder = text("Folder");
  server_.web_folder = text("WebFolder");
  // Only the presence of the key counts, so an empty stored password still means the password is
  // remembered.
  server_.remember_password = s_.ini.HasKey(kDiagramFtpSection, "Pass");
  server_.password = text("Pass");
}

// An engine tool running as a job on the engine's thread: the job leaves
// its lines here and the window's timer takes them.
struct MainWindowTools::TEngineJob {
  // The kind decides where PollEngineJob sends the lines: kComb lines go to the info panel,
  // kEbEval lines go to the Log window.
  enum Kind { kEbEval, kComb } kind = kEbEval;
  std::mutex m;
  std::vector<std::string> lines;  // guarded by m
  bool finished = false;           // guarded by m
  // Both the Log window's close handler and PollEngineJob run on the window thread, and the job
  // thread never touches this flag, so it needs no lock.
  bool silent = false;             // window thread: its lines are dropped
};

// StopAndWait blocks until the engine's thread has left the job, so no job is still running once
// this object is gone.
MainWindowTools::~MainWindowTools() {
  // The job works on copies only, but it must not outlive its window.
  if (engine_job_ && s_.engine) s_.engine->StopAndWait();
}

// The numbered text comes from the session's language table and is converted with ToUtf8 before
// becoming a QString; U does the same for a text that is already at hand.
QString MainWindowTools::T(int n) const {
  return QString::fromUtf8(s_.ToUtf8(s_.Text(n)));
}

QString MainWindowTools::U(const std::string& text) const {
  return QString::fromUtf8(s_.ToUtf8(text));
}

// Nothing is shown when the window has no show_message hook.
void MainWindowTools::Message(const QString& text) const {
  if (w_.show_message) w_.show_message(text);
}

// ------------------------------------------------------------------- menus

void MainWindowTools::FillCoachMenu(QMenu* coach) {
  // Connects the action's triggered signal to a member slot and returns the action so the caller
  // can adjust it.
  auto add = [this](QMenu* m, const QString& text, void (MainWindowTools::*slot)()) {
    QAction* a = m->addAction(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // Text 151 is also the title of the size dialog and of the upload's progress window.
  QMenu* diagram = coach->addMenu(T(151));
  add(diagram, T(302), &MainWindowTools::CopyTextDiagram);
  add(diagram, T(303), &MainWindowTools::CopyFen);
  add(diagram, T(304), &MainWindowTools::CopyPieceList);
  add(diagram, T(305), &MainWindowTools::CopyPicture);
  add(diagram, "*.GIF", &MainWindowTools::ExportGif);
  add(diagram, "Diagram server (FTP)", &MainWindowTools::UploadDiagram);
  // The settings are written only when the dialog is accepted.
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

  // A new "Temp" menu is made on each call, and temp_ points at the newest one.
  temp_ = w_.menuBar()->addMenu("Temp");
  temp_->menuAction()->setVisible(temp_visible_);
  // The slot is generic, so this helper accepts member-function pointers as well as lambdas.
  auto add = [this](const QString& text, auto slot) {
    QAction* a = temp_->addAction(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QAction* edit_engine = temp_->addAction(T(279));
  edit_engine->setObjectName("edit_engine");
  // This item calls a slot of the window, not a slot of this object.
  connect(edit_engine, &QAction::triggered, &w_, &MainWindow::ShowParamEditor);
  // The shortcut lives on the window, so it works while the menu is hidden.
  QAction* visible = add("Visible", &MainWindowTools::ShowHiddenMenus);
  visible->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F11));
  // The window's action is made only once; if each rebuild added another action with Ctrl+F11 in
  // the same context, Qt would find the shortcut ambiguous and fire none of them.
  if (!visible_shortcut_) {
    visible_shortcut_ = new QAction(this);
    visible_shortcut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F11));
    visible_shortcut_->setShortcutContext(Qt::WindowShortcut);
    connect(visible_shortcut_, &QAction::triggered, this, &MainWindowTools::ShowHiddenMenus);
    w_.addAction(visible_shortcut_);
  }
  visible->setShortcut({});  // the window's shortcut answers; the item shows the keys
  // The tab puts the key name in the shortcut column of the menu without binding a second
  // shortcut.
  visible->setText("Visible\tCtrl+F11");
  temp_->addSeparator();
  add("cound draughts", &MainWindowTools::CountDraughts);
  add("Test evfunc genet", [this] { EvfuncTestCommand(); });
  add("Create EB list", &MainWindowTools::CreateEbList);
  add("HashStat", &MainWindowTools::HashStat);
  add("get curpos eval", &MainWindowTools::CurrentEval);
  add("getcomb", &MainWindowTools::GetComb)->setShortcut(QKeySequence(Qt::Key_F10));
  add("TestPos", [this] { TestPos(); });
  add("Engines Tourn", [this] { EnginesTournCommand(); });
  add("Engines Match", &MainWindowTools::EnginesMatchCommand);
  add("Engine Genetics", [this] { EnginesTournCommand(); });
  add("EDB1", [this] { ShowEdbWindow(); });
  add("RunAndConnect", [] {});
  add("Rewrite lang files", &MainWindowTools::RewriteLanguages);
  add("Test EB Eval", &MainWindowTools::TestEbEval);
  add("EBStat", &MainWindowTools::EbStat);
  add("lines info", &MainWindowTools::LinesInfo);
}

void MainWindowTools::AddHiddenToolButton(QToolBar* bar) {
  // The button is a QPointer, so it becomes null when the tool bar holding it is destroyed, and
  // the next call replaces it.
  generator_ = bar->addAction("Openings");
  generator_->setObjectName("shifted_starts");
  generator_->setToolTip("Append the start position with single men moved to the database");
  generator_->setVisible(temp_visible_);
  connect(generator_, &QAction::triggered, this, &MainWindowTools::GenerateShiftedStarts);
}

// The flag is set first so that menus and buttons built later also start out visible; the null
// checks cover items that have not been built yet.
void MainWindowTools::ShowHiddenMenus() {
  temp_visible_ = true;
  if (temp_) temp_->menuAction()->setVisible(true);
  if (server_item_) server_item_->setVisible(true);
  if (generator_) generator_->setVisible(true);
}

// ------------------------------------------------------- diagram commands

void MainWindowTools::CopyTextDiagram() {
  const TGame& g = s_.Game();
  // TextDiagram gives bytes meant for a draughts font, and Latin-1 maps each byte to exactly one
  // character.
  QApplication::clipboard()->setText(
      QString::fromLatin1(TextDiagram(g.CurBoard, g.Header.TypeOfGame)));
  Message("Ok.\rUse Kelvra Draughts font!");
}

void MainWindowTools::CopyFen() {
  const TGame& g = s_.Game();
  // The FEN marks Black to move when the side to move is black; U converts it from the session's
  // encoding.
  QApplication::clipboard()->setText(
      U(WriteFEN(g.CurBoard, g.SideToMove == black, g.Header.TypeOfGame, s_.Notation())));
  Message("Ok.");
}

void MainWindowTools::CopyPieceList() {
  const TGame& g = s_.Game();
  // The piece list's labels come from the language table, so it reads in the chosen language.
  TPieceListTexts texts;
  texts.white_moves = s_.Text(129);
  texts.black_moves = s_.Text(130);
  texts.white = s_.Text(57);
  texts.black = s_.Text(58);
  const QString line =
      U(PieceList(g.CurBoard, g.SideToMove == black, g.Header.TypeOfGame, s_.Notation(), texts));
  QApplication::clipboard()->setText(line);
  // The message shows the same line that went to the clipboard.
  Message(line);
}

std::optional<int> MainWindowTools::AskSize() {
  std::optional<int> size = ask_size();
  // Only a confirmed size replaces size_, so cancelling keeps the previous default.
  if (size) size_ = *size;
  return size;
}

void MainWindowTools::CopyPicture() {
  const std::optional<int> size = AskSize();
  if (!size) return;
  // The window's master picture is scaled to the requested size before it is converted to a
  // QImage.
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

// Collects the diagram size, the board orientation from the control modes, the notation and the
// window's board look.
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
  // The size is asked before the file name, and cancelling either dialog ends the command without
  // writing anything.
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
  // Success is judged only by an empty error text.
  render::WriteGifSeries(s_.Game(), path, DiagramOptions(w_, s_, *size), &error);
  if (!error.empty()) Message(U(error));
}

bool MainWindowTools::DiagramServerSettings() {
  // The dialog edits server_ in place; saving to the configuration is left to the caller.
  return RunDiagramServerDialog(&w_, server_);
}

void MainWindowTools::SaveServerSettings() {
  // Pass is deleted only after all entries are written, so the deletion wins over any password the
  // entries wrote.
  for (const auto& [key, value] : FtpConfigEntries(server_))
    s_.ini.WriteText(kDiagramFtpSection, key, value);
  // A password not to be remembered is kept for this run only.
  if (!server_.remember_password) s_.ini.DeleteKey(kDiagramFtpSection, "Pass");
}

void MainWindowTools::UploadDiagram() {
  const std::optional<int> size = AskSize();
  if (!size) return;
  // With no site configured, the settings dialog comes first, and an accepted dialog that still
  // has no site ends the upload.
  if (server_.site.empty()) {
    if (!DiagramServerSettings() || server_.site.empty()) return;
    SaveServerSettings();
  }
  // A random name makes it unlikely that successive uploads overwrite one another on the server.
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
  // The worker gets its own copy of the settings. `sent` is read right after this call, so the
  // code relies on RunWithProgress returning only once the upload has ended.
  const TFtpSettings server = server_;
  RunWithProgress(&w_, T(151), QString::fromStdString(server.site), [&](const TDbProgress&) {
    sent = FtpUpload(server, {{path, name}});
  });
  std::error_code removed;
  // The error_code overload keeps a failed removal from throwing, and its result is ignored.
  fs::remove(path, removed);  // the picture was only made to be sent
  if (!sent.ok) {
    Message(QString::fromStdString(sent.error));
    return;
  }
  // The copy gets the uploaded file's name so that PublishedAddress builds the address of this
  // picture.
  TFtpSettings shown = server;
  shown.file_name = name;
  const QString address = QString::fromStdString(PublishedAddress(shown));
  // The clipboard receives an HTML img tag, e.g. <img src="ADDRESS">, and the same address is then
  // opened in the browser.
  QApplication::clipboard()->setText("<img src=\"" + address + "\">");
  open_url(QUrl(address));
}

void MainWindowTools::ExportGameRtf() {
  // The folder is Export/RTF under the session folder; a failure to create it is ignored, and the
  // dialog simply starts there.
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
  // The game is numbered 1 in the document.
  document.WriteGame(1, s_.Game());
  std::string error;
  if (!document.Save(path, &error)) {
    Message(U(error));
    return;
  }
  // The containing folder is opened first, then the file itself.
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
  // Only the containing folder is opened, not the PDN file.
  open_url(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// ------------------------------------------------------- developer tools

void MainWindowTools::CreateEbList() {
  fs::path folder = s_.folder;
  // Each path part is resolved in turn through ChildNoCase, starting from the session folder.
  for (const char* part : {"ed", "Russian", "wdl", "gen"}) folder = ChildNoCase(folder, part);
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a missing folder ends the loop without throwing, and an empty
  // list.txt is then written.
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
  // Names are sorted in byte order and each one ends with CRLF.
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
  // Only game types with a mask layout can be converted to a TBitBoard64.
  if (!HasMaskLayout(type)) {
    Message("Evaluation=none: this game type has no 64-bit form");
    return;
  }
  // The evaluation sees the side to move as White.
  TBitBoard64 p = BoardToBit64(g.CurBoard, type);
  // For Black to move, the masks are mirrored so that the mover plays as White.
  if (g.SideToMove == black) MirrorMasks(p, type);
  const TEvalFuncNew& f = s_.Params().EvalFunc;
  // The stage is computed from the same position and evaluation function before Evaluate is
  // called.
  Message("Evaluation=" + QString::number(Evaluate(p, 0, GetStage(p, f), type, f)));
}

void MainWindowTools::RewriteLanguages() {
  // A table of its own: the texts on screen stay those of the chosen language.
  TLanguageTable table;
  const TLanguageRewrite r = RewriteLanguageFiles(LanguageFolder(s_.folder), table);
  // The message shows the number of files rewritten, followed by one line per error.
  QString text = QString("%1 language files rewritten.").arg(r.rewritten.size());
  for (const std::string& e : r.errors) text += "\n" + U(e);
  Message(text);
}

void MainWindowTools::LinesInfo() {
  const TGame& g = s_.Game();
  int used = 0;
  // The bound is clamped to the last index of Moves; e.g. LastMove 40 with 31 slots gives 30. With
  // no slots it is -1 and nothing is counted, and slot 0 is never counted.
  const int last = std::min<int>(g.Header.LastMove, static_cast<int>(g.Moves.size()) - 1);
  for (int i = 1; i <= last; ++i)
    if (!g.Moves[static_cast<std::size_t>(i)].free) ++used;
  AppendLog("Total=" + QString::number(used) + "/" + QString::number(g.Header.LastMove));
}

LogWindow* MainWindowTools::Log() {
  // The window is made lazily; log_ is a QPointer, so if the window is destroyed a new one is made
  // on the next call.
  if (!log_) {
    log_ = new LogWindow(&w_);
    // Closing the window stops the tool that writes to it; what the tool
    // still says is dropped, or it would open the window again.
    connect(log_, &LogWindow::Closed, this, [this] {
      // Only "Test EB Eval" writes to the log, so a getcomb job keeps running.
      if (engine_job_ && engine_job_->kind == TEngineJob::kEbEval) {
        engine_job_->silent = true;
        StopEngineJob();
      }
    });
  }
  return log_;
}

void MainWindowTools::AppendLog(const QString& line) {
  // Goes through Log() so the window is recreated when it is missing.
  Log()->Append(line);
}

void MainWindowTools::CountDraughts() {
  DbWindow* db = w_.DatabaseWindow();
  if (!db->Browser().IsOpen()) {
    Message("Database not opened.");
    return;
  }
  TRecountResult r;
  // r is filled through the reference, so the code reads it only after RunTool has returned.
  db->RunTool("cound draughts", [&](const TDbProgress& progress) {
    r = RecountDatabase(db->Browser().Db(), progress);
  });
  // The browser is refreshed even when the recount failed.
  db->AfterChange(false);
  if (!r.ok) {
    Message(U(r.message));
    return;
  }
  QString text =
      QString("%1 games rewritten, %2 moves recounted.").arg(r.rewritten).arg(r.moves_fixed);
  if (r.unreadable > 0) text += QString("\n%1 games could not be read.").arg(r.unreadable);
  if (r.cancelled) text += "\nCancelled.";
  Message(text);
}

void MainWindowTools::GenerateShiftedStarts() {
  DbWindow* db = w_.DatabaseWindow();
  if (!db->Browser().IsOpen()) {
    Message("Database not opened.");
    return;
  }
  // The generator works on the 8 x 8 board: the current type when it is
  // played there, else Russian.
  const std::uint8_t type = GameTypeRules[s_.Type()].Squares == 32 ? s_.Type() : kRussian;
  TShiftedStartsResult r;
  db->RunTool("Generate openings", [&](const TDbProgress& progress) {
    r = AppendShiftedStarts(db->Browser().Db(), type, progress);
  });
  db->AfterChange(true);  // the list shows every game, the new ones too
  QString text = QString("%1 games added.").arg(r.written);
  // The count of added games is shown even on failure, so games that were written before the error
  // are still reported.
  if (!r.ok) text += "\n" + U(r.message);
  if (r.cancelled) text += "\nCancelled.";
  Message(text);
}

void MainWindowTools::HashStat() {
  // Without a learning table the command does nothing.
  if (!s_.learn) return;
  // The walk needs a table that no search regrows meanwhile.
  if (s_.engine->Busy()) {
    Message("The engine is busy: stop it first.");
    return;
  }
  const TLearnStats st = LearnStats(*s_.learn);
  QString text =
      QString("LearnHashsize=%1, counted=%2, taked=%3").arg(st.size).arg(st.counted).arg(st.taken);
  // Only nonzero buckets are listed, as " index:count"; e.g. counts {0,3,0,5} under "Pieces" give
  // "Pieces 1:3 3:5".
  auto histogram = [](const QString& title, const auto& counts) {
    QString line = title;
    for (std::size_t i = 0; i < counts.size(); ++i)
      if (counts[i] != 0) line += QString(" %1:%2").arg(i).arg(counts[i]);
    return line;
  };
  text += "\n" + histogram("Pieces", st.by_pieces);
  text += "\n" + histogram("Depth", st.by_depth);
  Message(text);
}

void MainWindowTools::EbStat() {
  // The cache size appears twice, in bytes and in MB with one decimal; e.g. 3145728 bytes shows as
  // 3.0.
  const TEdbCounters c = s_.engine->EdbCounters();
  Message(QString("EDB cache: files=%1, bytes=%2 (%3 of %4 MB), hits=%5, most pieces hit=%6")
              .arg(c.files_in_memory)
              .arg(c.bytes_in_memory)
              .arg(static_cast<double>(c.bytes_in_memory) / 1048576.0, 0, 'f', 1)
              .arg(s_.engine->EdbMegabytes())
              .arg(c.hits)
              .arg(int{c.max_hit_pieces}));
}

TestPosWindow* MainWindowTools::TestPos() {
  // The window is made once, and each call replaces its text and brings it to the front.
  if (!test_pos_) test_pos_ = new TestPosWindow(&w_);
  const TGame& g = s_.Game();
  const std::uint8_t type = g.Header.TypeOfGame;
  const std::string text = PositionText(g.CurBoard, type, s_.Notation()) + "\n" +
                           WriteFEN(g.CurBoard, g.SideToMove == black, type, s_.Notation());
  test_pos_->SetText(U(text));
  test_pos_->show();
  test_pos_->raise();
  return test_pos_;
}

namespace {

// The deepest search "Test EB Eval" asks for: the engine's own limit.
constexpr int kEbEvalMaxDepth = 49;
// "getcomb": the engine has no search of its own for combinations; a
// shallow root search does the work, since the search follows every capture
// to its end beyond the nominal depth and a combination is a line of
// captures and forcing moves.
constexpr int kCombDepth = 6;

}  // namespace

namespace {

// A search of the game's position to a fixed depth, even with a single legal
// move; `last` gets the report of the last finished iteration.
TEngineResult SearchToDepth(TEngineDriver& d, const TGame& game, const TEngineParams& params,
                            int depth, TAnalysisInfo& last) {
  TEngineRequest rq;
  rq.task = TEngineTask::Search;
  rq.params = params;
  rq.depth_limit = depth;
  rq.go_on_single = false;
  // Only Iteration events are kept, so last ends up holding the report of the last finished
  // iteration.
  return d.Think(game, rq, [&last](TProgressEvent e, const TAnalysisInfo& i) {
    if (e == TProgressEvent::Iteration) last = i;
  });
}

}  // namespace

void MainWindowTools::TestEbEval() {
  // The engine is shared, so the command is refused while any job, match, tournament or coach is
  // running.
  if (engine_job_ || ToolRunning() || w_.CoachRunning()) {
    Message("A tool is running.");
    return;
  }
  auto job = std::make_shared<TEngineJob>();
  job->kind = TEngineJob::kEbEval;
  // The log first records the FEN of the position being searched.
  AppendLog("Test EB Eval: " + U(WriteFEN(s_.Game().CurBoard, s_.Game().SideToMove == black,
                                          s_.Type(), s_.Notation())));
  StartEngineJob(job);
  // game and params are captured as copies, so later changes in the window do not reach the
  // search; the captured shared_ptr keeps the job alive after engine_job_ is reset.
  s_.engine->RunJob([job, game = s_.Game(), params = s_.Params()](TEngineDriver& d) {
    // Each line takes the lock so that PollEngineJob can swap the vector out at the same time.
    auto put = [&job](std::string line) {
      const std::lock_guard lock(job->m);
      job->lines.push_back(std::move(line));
    };
    // Depths run 2, 4, ..., 48; the next step, 50, exceeds 49, so only a loop that runs to its end
    // reaches the "Depth limit reached" line, while a break leaves depth at 49 or less.
    int depth = 2;
    for (; depth <= kEbEvalMaxDepth; depth += 2) {
      TAnalysisInfo last;
      const TEngineResult r = SearchToDepth(d, game, params, depth, last);
      // The stop is checked before the error, so a search cut short is never reported as an error
      // or as a result.
      if (d.StopRequested()) {  // a search cut short says nothing
        put("Stopped.");
        break;
      }
      if (!r.error.empty()) {
        put("Error: " + r.error);
        break;
      }
      if (!r.has_move) {
        put("No move to search.");
        break;
      }
      put("Depth=" + std::to_string(depth) + " Eval=" + EvalText(last.Eval) + " Nodes=" +
          std::to_string(r.nodes) + " Time=" + SecondsText(r.search_time) + " PV=" + last.PV);
    }
    if (depth > kEbEvalMaxDepth) put("Depth limit reached.");
    // finished is set under the lock after the last line, so a poll that sees it has already taken
    // every line.
    const std::lock_guard lock(job->m);
    job->finished = true;
  });
}

void MainWindowTools::GetComb() {
  // Unlike "Test EB Eval", a refusal here shows no message.
  if (engine_job_ || ToolRunning() || w_.CoachRunning()) return;
  auto job = std::make_shared<TEngineJob>();
  job->kind = TEngineJob::kComb;
  StartEngineJob(job);
  s_.engine->RunJob([job, game = s_.Game(), params = s_.Params()](TEngineDriver& d) {
    TAnalysisInfo last;
    const TEngineResult r = SearchToDepth(d, game, params, kCombDepth, last);
    std::string line;
    // A stopped search leaves line empty, so nothing is shown, but finished is still set.
    if (!r.error.empty())
      line = "Comb: " + r.error;
    else if (!r.has_move)
      line = "Comb: no move";
    else if (!d.StopRequested())
      line = "Comb=" + EvalText(last.Eval) + " " + last.PV;
    const std::lock_guard lock(job->m);
    if (!line.empty()) job->lines.push_back(line);
    job->finished = true;
  });
}

void MainWindowTools::StartEngineJob(std::shared_ptr<TEngineJob> job) {
  // The timer is made once and restarted at 100 ms for each new job.
  engine_job_ = std::move(job);
  if (!job_timer_) {
    job_timer_ = new QTimer(this);
    connect(job_timer_, &QTimer::timeout, this, &MainWindowTools::PollEngineJob);
  }
  job_timer_->start(100);
}

void MainWindowTools::StopEngineJob() {
  // Stop only asks the engine to stop; PollEngineJob clears the job once the job is finished or
  // the engine is idle.
  if (engine_job_) s_.engine->Stop();
}

void MainWindowTools::PollEngineJob() {
  // The local copy keeps the job alive for this call, even if engine_job_ is reset in between.
  const std::shared_ptr<TEngineJob> job = engine_job_;
  if (!job) {
    if (job_timer_) job_timer_->stop();
    return;
  }
  // Read before the lines: an idle engine has left every line of the job.
  const bool idle = !s_.engine->Busy();
  std::vector<std::string> lines;
  bool finished = false;
  {
    const std::lock_guard lock(job->m);
    lines.swap(job->lines);
    finished = job->finished;
  }
  for (const std::string& line : lines) {
    // Once silent is set, lines already swapped out of the job are dropped as well.
    if (job->silent) break;
    if (job->kind == TEngineJob::kComb)
      w_.InfoPanel()->setText(U(line));
    else
      AppendLog(U(line));
  }
  // The idle check also ends a job that never set finished.
  if (finished || idle) {
    engine_job_.reset();
    job_timer_->stop();
  }
}

// ------------------------------------------------------- tool windows

MatchRunWindow* MainWindowTools::RunWindow() const {
  return run_window_;
}

bool MainWindowTools::ToolRunning() const {
  // run_window_ is a QPointer, so it reads as null once the window has been destroyed.
  return run_window_ && run_window_->Running();
}

bool MainWindowTools::StopTool() {
  // An engine job takes precedence; a match or tournament is stopped only when no engine job
  // exists.
  if (engine_job_) {
    StopEngineJob();
    return true;
  }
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
  // The hook captures the window by reference, so the run window's texts go straight to its info
  // panel.
  run->info = [&w](const QString& text) { w.InfoPanel()->setText(text); };
  w.StopButton()->setText("STOP!");
  w.StopButton()->setStyleSheet("color: red; font-weight: bold;");
  // When the run finishes, the button turns green but keeps its "STOP!" text.
  QObject::connect(run, &MatchRunWindow::Finished, &w,
                   [&w] { w.StopButton()->setStyleSheet("color: green; font-weight: bold;"); });
}

}  // namespace

MatchRunWindow* MainWindowTools::StartEnginesMatch(const TMatchStart& start) {
  if (ToolRunning()) {
    Message("A match is running.");
    return nullptr;
  }
  // The engine is stopped and waited for, so the match does not compete with a running search.
  s_.engine->StopAndWait();
  TMatchRunSetup setup;
  setup.openings = start.openings.toStdString();
  setup.games = start.games.toStdString();
  setup.folder = start.folder.toStdString();
  setup.control = s_.ctl.time;
  // A level of 0 means the main window's depth is used.
  setup.level = start.level ? start.level : s_.ctl.Depth();
  setup.match.max_rounds = start.max_rounds;
  // Every match gets a fresh random seed.
  setup.match.seed = std::random_device{}();
  return LaunchRun(std::move(setup));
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
    // The openings database is opened only to report its size and is closed inside this scope; the
    // result of Close is ignored.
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
  // The round files go into the folder of the games database.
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
  // A tournament always uses the main window's depth as its level.
  setup.level = s_.ctl.Depth();
  return LaunchRun(std::move(setup));
}

// A match or tournament in its run window, in the current type with the
// configured threads and the current parameter set as the reference.
MatchRunWindow* MainWindowTools::LaunchRun(TMatchRunSetup setup) {
  setup.type = s_.Type();
  // A thread setting of 0 or less becomes 1.
  setup.threads = std::max(1, s_.settings.Integer(TSetting::ThreadsCount));
  // The reference parameters are copied into their own shared object, so later edits in the
  // session do not change them.
  setup.reference = std::make_shared<TEngineParams>(s_.Params());
  // The previous run window is deleted later by the event loop, and run_window_ is replaced at
  // once.
  if (run_window_) run_window_->deleteLater();
  run_window_ = new MatchRunWindow(std::move(setup), &w_);
  std::string error;
  // When Start fails, the window is still returned, but it is neither attached to the main window
  // nor shown.
  if (!run_window_->Start(&error)) {
    Message(QString::fromStdString(error));
    return run_window_;
  }
  Attach(w_, run_window_);
  run_window_->show();
  return run_window_;
}

}  // namespace kelvra::gui
