#include "export/rtf_export.h"

#include <cstdio>
#include <memory>

#include "game/clipboard_text.h"
#include "game/codepage.h"
#include "io/file.h"

namespace kelvra {
namespace {

constexpr std::string_view kHeader[] = {
    "{\\rtf\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\froman Kelvra "
    "Draughts;}{\\f32\\froman\\fcharset0\\fprq2 Times New Roman;}}",
    "{\\stylesheet{\\fs24 \\snext Normal;}}", "{\\info{\\author Kelvra Sundaven professional}}",
    "\\pard\\plain"};

// Writes the move tree as RTF lines.
class RtfTreeWriter : public TTreeSink {
 public:
  RtfTreeWriter(const TGame& game, const TExportOptions& options, std::string& out)
      : game_(game), options_(options), out_(out), positions_(PositionsOfTree(game)) {}

  void Comment(std::string_view text, int node, bool /*before*/, int level) override {
    Line("\\b0\\i0");
    const std::string full = std::string(text) + " ";
    const auto mark = full.find("[#]");
    if (mark == std::string::npos) {
      Line(RtfEscape(full, options_.code_page));
      return;
    }
    Line(RtfEscape(full.substr(0, mark), options_.code_page));
    Line(RtfDiagram(positions_[static_cast<std::size_t>(node)], game_.Header.TypeOfGame,
                    options_.notation));
    Line("\\lin" + std::to_string(150 * level + 150));
    Line(RtfEscape(full.substr(mark + 3), options_.code_page));
  }

  void Move(int node, int half_move, int style, bool dots, int /*level*/) override {
    Style(style);
    Line(RtfEscape(
        MoveNumberPrefix(game_, half_move, dots) + MoveDisplayText(game_, node, options_) + " ",
        options_.code_page));
  }

  void Token(std::string_view text, int style) override {
    Style(style);
    Line(text);
  }
  void BlocksBegin(int) override { out_ += "\\par"; }
  void BlockOpen(int level) override { Line("\\lin" + std::to_string(150 * level + 150)); }
  void BlockClose(int level) override { Line("\\par\\lin" + std::to_string(150 * level)); }

 private:
  void Style(int style) { Line(style == 0 ? "\\b\\i0" : style == 1 ? "\\b0\\i0" : "\\b0\\i"); }
  void Line(std::string_view line) {
    out_ += line;
    out_ += "\r\n";
  }
  const TGame& game_;
  const TExportOptions& options_;
  std::string& out_;
  std::vector<TBoard> positions_;
};

}  // namespace

std::string RtfEscape(std::string_view text, const char* code_page) {
  std::string out;
  out.reserve(text.size());
  std::unique_ptr<TCodePageConverter> converter;  // made for the first non-ASCII byte
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '{' || ch == '}') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20) {
      out += ' ';
    } else if (byte < 0x80) {
      out += ch;
    } else {
      // The character's code point from its UTF-8 form.
      if (!converter) converter = std::make_unique<TCodePageConverter>(code_page);
      const std::string utf8 = converter->Valid() ? converter->ToUtf8(std::string(1, ch)) : "?";
      char32_t code = '?';
      if (utf8.size() == 2)
        code = static_cast<char32_t>(((utf8[0] & 0x1F) << 6) | (utf8[1] & 0x3F));
      else if (utf8.size() == 3)
        code = static_cast<char32_t>(((utf8[0] & 0x0F) << 12) | ((utf8[1] & 0x3F) << 6) |
                                     (utf8[2] & 0x3F));
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02x", byte);
      out += "\\u" + std::to_string(static_cast<std::int16_t>(code)) + hex;
    }
  }
  return out;
}

std::string RtfDiagram(const TBoard& board, std::uint8_t type, const NotationOptions& options) {
  const auto rows = DiagramCellRows(board, type, options, DiagramKind::kExport);
  const auto width = static_cast<std::size_t>(DiagramColumns(type));
  std::string out = "\\par\\keep\\f1\\qc\\i0\\b0\r\n5" + std::string(width, '1') + "6\\line\r\n";
  for (const auto& row : rows) out += "4" + row + "3\\line\r\n";
  out += "7" + std::string(width, '2') + "8\\par\\f0\\qj";
  return out;
}

TRtfDocument::TRtfDocument(const TExportOptions& options) : options_(options) {
  for (auto line : kHeader) Line(line);
}

void TRtfDocument::Line(std::string_view line) {
  text_ += line;
  text_ += "\r\n";
}

void TRtfDocument::WriteGame(int sequence, const TGame& game) {
  Line("\\qc\\fs28\\b");
  Line(RtfEscape(std::to_string(sequence) + ". " + GameTitle(game), options_.code_page));
  Line("\\b0\\par\\fs24\\i");
  Line(RtfEscape(FormatHeaderLine(game, true), options_.code_page));
  if (!StartsFromInitialPosition(game))
    Line(RtfDiagram(UnpackBoard(game.StartBoard), game.Header.TypeOfGame, options_.notation));
  else
    text_ += "\\par\\par";
  Line("\\i0\\qj");
  RtfTreeWriter tree(game, options_, text_);
  if (!game.CommentsBef.empty() && !game.CommentsBef[0].empty())
    tree.Comment(game.CommentsBef[0], 0, true, 0);
  if (!game.CommentsAft.empty() && !game.CommentsAft[0].empty())
    tree.Comment(game.CommentsAft[0], 0, false, 0);
  WalkMoveTree(game, options_, tree);
  if (IsStyleZeroDraw(game, options_))
    Line("\\f32\\b\\'bd-\\'bd\\f0");
  else
    Line("\\b " + RtfEscape(ResultTextOf(game, options_), options_.code_page));
  Line("\\b0\\par\\par");
}

bool TRtfDocument::Save(const std::string& path, std::string* error) const {
  const io::Status written = io::WriteFileAtomic(path, Text());
  if (!written && error) *error = written.Message();
  return written.ok();
}

bool ExportRtf(const TGameSource& source, const std::string& path, const TExportOptions& options,
               std::string* error, int* written) {
  TRtfDocument document(options);
  int sequence = 0;
  TGame game;
  for (int i = 0; i < source.count; ++i) {
    if (!ExportProgress(source, i)) {
      if (error) *error = "export cancelled";
      return false;
    }
    if (!source.read(i, game)) continue;
    document.WriteGame(++sequence, game);
  }
  if (written) *written = sequence;
  return document.Save(path, error);
}

}  // namespace kelvra
