#include "export/html_export.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "game/clipboard_text.h"
#include "game/codepage.h"
#include "game/pdn.h"
#include "io/file.h"
#include "render/picture_io.h"

namespace kelvra {
namespace fs = std::filesystem;
namespace {

constexpr const char* kGenerator =
    "<meta name=\"generator\" content=\"Kelvra Sundaven 3.6 professional\">";
constexpr const char* kContentType =
    "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">";

std::string Hex(std::uint32_t colour_ref) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", colour_ref & 0xFF, (colour_ref >> 8) & 0xFF,
                (colour_ref >> 16) & 0xFF);
  return text;
}

std::vector<std::string> StyleBlock(const TExportOptions& o) {
  return {"<STYLE TYPE=\"text/css\">",
          "<!--",
          "A:visited {text-decoration: none}",
          "A:link {text-decoration: none}",
          ".q {margin-left:20px;}",
          ".lm {color:#" + Hex(o.main_line_colour) + ";}",
          ".l1 {color:#" + Hex(o.second_line_colour) + ";}",
          ".l2 {color:#" + Hex(o.third_line_colour) + ";}",
          "//-->"};
}

std::string Credit(const THtmlOptions& html) {
  if (html.credit_url.empty()) return "created with Kelvra Sundaven 3.6";
  return "created with <a href=\"" + HtmlEscape(html.credit_url) + "\">Kelvra Sundaven 3.6</a>";
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// Shared state of one export: files written, the image counter, the text converter.
struct ExportState {
  const THtmlOptions& html;
  const TExportOptions& options;
  std::string base;  // path without extension
  std::string name;  // the base's file name
  std::string files_dir;
  int images = 0;
  TCodePageConverter converter;
  THtmlResult result;

  ExportState(const THtmlOptions& h, const TExportOptions& o, const std::string& b)
      : html(h),
        options(o),
        base(b),
        name(fs::path(b).filename().string()),
        files_dir(b + ".files"),
        converter(o.code_page) {}

  // Game text (code page bytes) as escaped UTF-8.
  std::string Text(std::string_view bytes) {
    return HtmlEscape(converter.Valid() ? converter.ToUtf8(bytes) : std::string(bytes));
  }

  bool Write(const std::string& path, const std::string& bytes) {
    if (const io::Status written = io::WriteFileAtomic(path, bytes); !written) {
      result.error = written.Message();
      return false;
    }
    result.files.push_back(path);
    return true;
  }

  // Writes the next diagram GIF; returns its number, 0 on failure.
  int Diagram(const TBoard& board, std::uint8_t type) {
    const int n = ++images;
    const std::string path = files_dir + "/" + std::to_string(n) + ".gif";
    if (!render::WriteGifDiagram(board, type, path, options.diagram, &result.error)) return 0;
    result.files.push_back(path);
    return n;
  }
  std::string ImageLine(int n) const {
    const std::string source =
        html.active ? std::to_string(n) : name + ".files/" + std::to_string(n);
    return "<br><br><center><img src=\"" + source + ".gif\"></center><br>";
  }
};

// One game as HTML: the move lines, and for the active page the viewer entries.
class HtmlGameWriter : public TTreeSink {
 public:
  HtmlGameWriter(ExportState& state, const TGame& game)
      : s_(state), game_(game), positions_(PositionsOfTree(game)) {}

  // False when a diagram could not be written.
  bool Build() {
    const std::uint8_t type = game_.Header.TypeOfGame;
    if (s_.html.active) {
      viewer_index_[0] = 0;
      entries_.push_back({ViewerBoardString(positions_[0], type, s_.options.notation), 0, 0});
    } else if (!StartsFromInitialPosition(game_) &&
               UnpackBoard(game_.StartBoard) != StartPosition(kThai)) {
      // A set-up start position is shown whatever the diagram setting.
      const int n = s_.Diagram(positions_[0], type);
      if (!n) return false;
      lines_.push_back(s_.ImageLine(n));
    }
    if (!game_.CommentsBef.empty() && !game_.CommentsBef[0].empty())
      Comment(game_.CommentsBef[0], 0, true, 0);
    if (!game_.CommentsAft.empty() && !game_.CommentsAft[0].empty())
      Comment(game_.CommentsAft[0], 0, false, 0);
    WalkMoveTree(game_, s_.options, *this);
    return !failed_;
  }

  std::string Page() const {
    std::vector<std::string> out;
    if (s_.html.active) {
      out = {"<html><head>" + std::string(kGenerator), kContentType, "<title></title>"};
      for (auto& line : StyleBlock(s_.options)) out.push_back(line);
      out.push_back("</STYLE><SCRIPT language=\"JavaScript\" type=\"text/javascript\">");
      for (auto& line : Script()) out.push_back(line);
      const auto show = viewer_index_.find(game_.Header.ShowFrom);
      out.push_back("<body onload=\"javascript:to(" +
                    std::to_string(show == viewer_index_.end() ? 0 : show->second) +
                    ")\" bgcolor=#f0f5ff>");
    }
    out.push_back("<br><center><b><font size=+1>");
    out.push_back(s_.Text(GameTitle(game_)));
    out.push_back("</font></b><br><i>");
    out.push_back(s_.Text(FormatHeaderLine(game_, true)) + "</i><br><br></center>");
    for (const auto& line : lines_) out.push_back(line);
    if (IsStyleZeroDraw(game_, s_.options))
      out.push_back("<b> 1/2-1/2");
    else
      out.push_back("<b> " + s_.Text(ResultTextOf(game_, s_.options)));
    if (s_.html.active) {
      out.push_back("</b><br><br>");
      out.push_back("<p align=right><font size=-1><i>");
      out.push_back(Credit(s_.html));
      out.push_back("</i></font></body></html>");
    }
    return Join(out);
  }

  void Comment(std::string_view text, int node, bool before, int /*level*/) override {
    const std::string full = std::string(text) + " ";
    const auto mark = full.find("[#]");
    if (mark == std::string::npos) {
      lines_.push_back(s_.Text(full));
      return;
    }
    lines_.push_back(s_.Text(full.substr(0, mark)));
    if (s_.html.static_diagrams) {
      const auto& board = before && node != 0
                              ? positions_[static_cast<std::size_t>(
                                    game_.Moves[static_cast<std::size_t>(node)].parent)]
                              : positions_[static_cast<std::size_t>(node)];
      const int n = s_.Diagram(board, game_.Header.TypeOfGame);
      if (!n)
        failed_ = true;
      else
        lines_.push_back(s_.ImageLine(n));
    }
    lines_.push_back(s_.Text(full.substr(mark + 3)));
  }

  void Move(int node, int half_move, int style, bool dots, int /*level*/) override {
    std::string text = s_.Text(MoveNumberPrefix(game_, half_move, dots) +
                               MoveDisplayText(game_, node, s_.options));
    if (style == 0)
      text = "<b>" + text + " </b>";
    else if (style == 2)
      text = "<i>" + text + " </i>";
    else
      text += " ";
    const char* cls = style == 0 ? "\"lm\"" : style == 1 ? "\"l1\"" : "\"l2\"";
    if (s_.html.active) {
      const int k = static_cast<int>(entries_.size());
      viewer_index_[node] = k;
      const int parent = game_.Moves[static_cast<std::size_t>(node)].parent;
      entries_.push_back({ViewerBoardString(positions_[static_cast<std::size_t>(node)],
                                            game_.Header.TypeOfGame, s_.options.notation),
                          viewer_index_.at(parent), node});
      lines_.push_back("<a href=\"javascript:to(" + std::to_string(k) + ")\" class=" + cls +
                       " name=\"0\">" + text + "</a> ");
    } else {
      lines_.push_back(std::string("<a class=") + cls + ">" + text + "</a> ");
    }
  }

  // Brackets, parentheses and ";" in the colour of their line; never an
  // anchor, so that link k stays anchor k - 1 of the active page.
  void Token(std::string_view text, int style) override {
    const std::string t =
        style == 2 ? "<i>" + std::string(text) + " </i>" : std::string(text) + " ";
    const char* cls = style == 2 ? "\"l2\"" : "\"l1\"";
    if (s_.html.active)
      lines_.push_back(std::string("<span class=") + cls + ">" + t + "</span> ");
    else
      lines_.push_back(std::string("<a class=") + cls + ">" + t + "</a> ");
  }
  void BlocksBegin(int) override {}
  void BlockOpen(int) override { lines_.push_back("<div class=\"q\">"); }
  void BlockClose(int) override { lines_.push_back("</div>"); }

 private:
  struct Entry {
    std::string board;
    int parent;
    int node;
  };

  // The game page holds the moves; the board frame draws them. The two
  // frames talk only through postMessage, which browsers allow between
  // pages opened from disk (each file:// page is its own origin there) as
  // well as from a web server. Each side accepts messages only from the
  // other frame and only the few fixed commands below.
  std::vector<std::string> Script() const {
    const auto children = ChildrenIndex(game_);
    std::vector<std::string> out = {
        "<!--",
        "var autoplay = false;",
        s_.options.diagram.reversed ? "var rev = true;" : "var rev = false;",
        "var totalmoves=" + std::to_string(entries_.size()),
        "var cur=0;",
        "var m = new Array(totalmoves);"};
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      const Entry& e = entries_[k];
      const auto& next = children[static_cast<std::size_t>(e.node)];
      const int following = next.empty() ? static_cast<int>(k) : viewer_index_.at(next.front());
      out.push_back("m[" + std::to_string(k) + "]=[\"" + e.board + "\"," +
                    std::to_string(e.parent) + "," + std::to_string(following) + "];");
    }
    for (const char* line :
         {"function board() { return parent !== window && parent.frames.length > 0 ?"
          " parent.frames[0] : null; }",
          "function tell(message) { var b = board(); if (b) b.postMessage(message, \"*\"); }",
          "function show() { tell({kelvra: \"board\", squares: m[cur][0], rev: rev}); }",
          "function label(text) { tell({kelvra: \"label\", text: text}); }",
          "function to(move) {",
          "if (cur!=0) document.anchors[cur-1].style.background=\"\";",
          "if (move!=0) document.anchors[move-1].style.background=\"gray\";",
          "cur=move; show(); var b = board(); if (b) b.focus(); }",
          "function next() { to(m[cur][2]); }",
          "function back() { to(m[cur][1]); }",
          "function end() { to(totalmoves-1); }",
          "function dorev() { rev=!rev; show(); }",
          "function play() {",
          " if (autoplay) { next();",
          " window.setTimeout(play,1500);",
          " if (m[cur][2]==cur) { autoplay=false; label(\"play\"); } } }",
          "function doplay() {",
          " autoplay=!autoplay;",
          " if (autoplay) { play(); label(\"stop\"); }",
          " else label(\"play\"); }",
          "window.addEventListener(\"message\", function(e) {",
          " if (e.source !== board() || !e.data || typeof e.data !== \"object\") return;",
          " switch (e.data.kelvra) {",
          " case \"first\": to(0); break;",
          " case \"back\": back(); break;",
          " case \"next\": next(); break;",
          " case \"end\": end(); break;",
          " case \"play\": doplay(); break;",
          " case \"rev\": dorev(); break;",
          " case \"refresh\": show(); label(autoplay ? \"stop\" : \"play\"); break;",
          " } });",
          "-->",
          "</script></head>"})
      out.push_back(line);
    return out;
  }

  ExportState& s_;
  const TGame& game_;
  std::vector<TBoard> positions_;
  std::vector<std::string> lines_;
  std::vector<Entry> entries_;
  std::map<int, int> viewer_index_;  // node -> viewer index
  bool failed_ = false;
};

std::string PdnOf(const TGame& game, const TExportOptions& options) {
  TPdnOptions pdn;
  pdn.notation = options.notation;
  pdn.result_style = options.result_style;
  return ExportGamePDN(game, pdn);
}

THtmlResult Cancelled(ExportState& s) {
  s.result.error = "export cancelled";
  return std::move(s.result);
}

std::string PlainHead(const ExportState& s) {
  std::vector<std::string> out = {"<html><head><title>" + HtmlEscape(s.html.title) + "</title>",
                                  kGenerator, kContentType};
  for (auto& line : StyleBlock(s.options)) out.push_back(line);
  out.push_back("</STYLE></head>");
  out.push_back("<body bgcolor=#f0f5ff> <table width=80% align=center><tr><td>");
  if (!s.html.title.empty())
    out.push_back("<br><center><h2><b>" + HtmlEscape(s.html.title) + "</b></h2></center>");
  return Join(out);
}

THtmlResult PlainPage(ExportState& s, const TGameSource& source) {
  std::string page = PlainHead(s);
  std::string pdn;
  TGame game;
  for (int i = 0; i < source.count; ++i) {
    if (!ExportProgress(source, i)) return Cancelled(s);
    if (!source.read(i, game)) continue;
    HtmlGameWriter writer(s, game);
    if (!writer.Build()) return std::move(s.result);
    page += writer.Page();
    page += "</b><br><br><hr>\r\n";
    if (s.html.add_pdn) pdn += PdnOf(game, s.options);
    ++s.result.games;
  }
  if (s.html.add_pdn) {
    page += "<p align=right><font size=-1><i>\r\n";
    page += "Download these games in <a href=\"" + HtmlEscape(s.name) + ".files/" +
            HtmlEscape(s.name) + ".pdn\"><font color=red><u>PDN</u></font></a></i></font><br>\r\n";
    if (!s.Write(s.files_dir + "/" + s.name + ".pdn", pdn)) return std::move(s.result);
  }
  page += "<p align=right><font size=-1><i>\r\n" + Credit(s.html) + "</i></font><br>\r\n";
  page += "<td></tr></table></body></html>\r\n";
  if (!s.Write(s.base + ".htm", page)) return std::move(s.result);
  std::rotate(s.result.files.begin(), s.result.files.end() - 1, s.result.files.end());
  s.result.ok = true;
  return std::move(s.result);
}

std::string FramePage(const ExportState& s, int squares) {
  const char* cols = squares == 32 ? "295,*" : squares == 72 ? "405,*" : "345,*";
  const char* rows = squares == 50 ? "390,*" : squares == 72 ? "450,*" : "335,*";
  const std::string n = HtmlEscape(s.name);
  return Join({"<html><head><title>" + HtmlEscape(s.html.title) + "</title>", kGenerator,
               std::string(kContentType) + "</head>",
               std::string("<frameset frameborder=0 border=0 cols=\"") + cols + "\">",
               std::string("<frameset rows=\"") + rows + "\">",
               "<frame src=\"" + n + ".files/brd.htm\">",
               "<frame src=\"" + n + ".files/links.htm\">", "</frameset>",
               "<frame src=\"" + n + ".files/game1.htm\" name=\"game\">",
               "<noframes>You cannot view this document in a frames-incompatible "
               "browser</noframes></frameset>",
               "</html>"});
}

// The board frame: draws the squares the game page sends and passes its
// buttons and the arrow keys to the game page (see the game page's script).
std::string BoardPage() {
  std::vector<std::string> out = {
      "<html><head>",
      kGenerator,
      kContentType,
      "<script language=\"JavaScript\" type=\"text/javascript\">",
      "var pics = [\"../pics/light.gif\", \"../pics/dark.gif\", \"../pics/w.gif\", "
      "\"../pics/b.gif\", \"../pics/wk.gif\", \"../pics/bk.gif\", \"../pics/clear.gif\"];",
      "function game() { return parent !== window && parent.frames.length > 2 ?"
      " parent.frames[2] : null; }",
      "function send(command) { var g = game(); if (g) g.postMessage({kelvra: command}, \"*\"); }",
      "function draw(squares, rev) {",
      " if (typeof squares !== \"string\" || squares.length < 144) return;",
      " for (var x = 0; x < 144; x++) {",
      "  var a = squares.charCodeAt(rev ? 143 - x : x) - 48;",
      "  if (a >= 0 && a < pics.length && document.images[x].getAttribute(\"src\") != pics[a])",
      "   document.images[x].src = pics[a]; } }",
      "window.addEventListener(\"message\", function(e) {",
      " if (e.source !== game() || !e.data || typeof e.data !== \"object\") return;",
      " if (e.data.kelvra == \"board\") draw(e.data.squares, e.data.rev === true);",
      " else if (e.data.kelvra == \"label\") document.forms[0].elements[4].value = "
      "e.data.text == \"stop\" ? \"stop\" : \"play\"; });",
      "document.onkeydown = function(e) {",
      " if (e.keyCode == 37) send(\"back\");",
      " if (e.keyCode == 39) send(\"next\"); };",
      "window.addEventListener(\"load\", function() { send(\"refresh\"); });",
      "</script>",
      "</head>",
      "<body bgcolor=#a0b5df><table border=1 bgcolor=black "
      "align=center><td style=\"line-height:0\">"};
  std::string row;
  for (int c = 0; c < 12; ++c) row += "<img src=\"../pics/clear.gif\">";
  for (int r = 0; r < 12; ++r) out.push_back(row + "<br>");
  out.push_back("</td></table><br><center><form>");
  for (const char* button : {"<input type=button value=\"|<\" onclick=\"send('first')\">",
                             "<input type=button value=\"<\" onclick=\"send('back')\">",
                             "<input type=button value=\">\" onclick=\"send('next')\">",
                             "<input type=button value=\">|\" onclick=\"send('end')\">",
                             "<input type=button value=\"play\" onclick=\"send('play')\">",
                             "<input type=button value=\"rev.\" onclick=\"send('rev')\">"})
    out.push_back(button);
  out.push_back("</form></center></body></html>");
  return Join(out);
}

THtmlResult ActivePageSet(ExportState& s, const TGameSource& source) {
  std::string links =
      Join({kGenerator, std::string(kContentType) + "</head>", "<body bgcolor=#a0b5df>"});
  if (!s.html.title.empty())
    links += "<center><b>" + HtmlEscape(s.html.title) + "</b><br><br></center>\r\n";
  links += "<table width=95% align=center><td>\r\n";
  std::string pdn;
  int squares = 32;
  int number = 0;
  TGame game;
  for (int i = 0; i < source.count; ++i) {
    if (!ExportProgress(source, i)) return Cancelled(s);
    if (!source.read(i, game)) continue;
    ++number;
    squares = std::max<int>(squares, GameTypeRules[game.Header.TypeOfGame].Squares);
    HtmlGameWriter writer(s, game);
    if (!writer.Build()) return std::move(s.result);
    if (!s.Write(s.files_dir + "/game" + std::to_string(number) + ".htm", writer.Page()))
      return std::move(s.result);
    if (!source.single_current) {
      links += "<a href=\"game" + std::to_string(number) + ".htm\" target=game>" +
               std::to_string(number) + ". " + s.Text(GameTitle(game)) + "</a> " +
               s.Text(ResultTextOf(game, s.options)) + "<br>\r\n";
      const std::string header = FormatHeaderLine(game, false);
      if (s.html.tournament_names && !header.empty())
        links += "<font size=-1>(" + s.Text(header) + ")</font><br>\r\n";
    }
    if (s.html.add_pdn) pdn += PdnOf(game, s.options);
  }
  s.result.games = number;
  if (number == 0) {
    s.result.error = "no game could be read for the page set";
    return std::move(s.result);
  }
  if (s.html.add_pdn) {
    links += "<hr>\r\n<p align=right><font size=-1><i>\r\n";
    links += "Download these games in <a href=\"" + HtmlEscape(s.name) +
             ".pdn\" target=game><font color=red><u>PDN</u></font></a></i></font><br>\r\n";
    if (!s.Write(s.files_dir + "/" + s.name + ".pdn", pdn)) return std::move(s.result);
  }
  links += "</td></table></body></html>\r\n";
  if (!s.Write(s.files_dir + "/links.htm", links) ||
      !s.Write(s.files_dir + "/brd.htm", BoardPage()))
    return std::move(s.result);
  // The board pictures the viewer names, in "pics" beside the ".files" folder.
  const std::string pics = (fs::path(s.base).parent_path() / "pics").string();
  if (!render::WriteViewerPictures(pics, s.html.viewer_cell, s.options.diagram.look,
                                   &s.result.error))
    return std::move(s.result);
  for (const char* pic : {"light", "dark", "w", "b", "wk", "bk", "clear"})
    s.result.files.push_back(pics + "/" + pic + ".gif");
  if (!s.Write(s.base + ".htm", FramePage(s, squares))) return std::move(s.result);
  std::rotate(s.result.files.begin(), s.result.files.end() - 1, s.result.files.end());
  s.result.ok = true;
  return std::move(s.result);
}

}  // namespace

std::string HtmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char ch : utf8) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string ViewerBoardString(const TBoard& board, std::uint8_t type,
                              const NotationOptions& options) {
  std::string grid(144, '6');
  const auto rows = DiagramCellRows(board, type, options, DiagramKind::kExport);
  const int squares = GameTypeRules[type].Squares;
  const int row_offset = squares == 72 ? 0 : squares == 50 ? 1 : 2;
  const int column_offset = squares == 72 ? 0 : squares == 32 ? 2 : 1;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const char cell = rows[r][c];
      const char code = cell == ' '   ? '0'
                        : cell == 'i' ? '1'
                        : cell == 'f' ? '2'
                        : cell == 'e' ? '3'
                        : cell == 'c' ? '4'
                                      : '5';
      grid[(r + static_cast<std::size_t>(row_offset)) * 12 + c +
           static_cast<std::size_t>(column_offset)] = code;
    }
  return grid;
}

THtmlResult ExportHtml(const TGameSource& source, const std::string& base, const THtmlOptions& html,
                       const TExportOptions& options) {
  ExportState state(html, options, base);
  std::error_code ec;
  fs::create_directories(state.files_dir, ec);
  if (ec) {
    state.result.error = "cannot create " + state.files_dir + ": " + ec.message();
    return state.result;
  }
  return html.active ? ActivePageSet(state, source) : PlainPage(state, source);
}

}  // namespace kelvra
