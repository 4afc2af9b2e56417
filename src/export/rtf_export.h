#pragma once

// RTF documents of games: the header, each game with its move tree,
// comments and diagrams for the draughts diagram font, and the result.

#include <string>
#include <string_view>

#include "export/export_common.h"

namespace kelvra {

// Text from a game for RTF: "\", "{" and "}" get a "\" in front, line breaks
// become blanks, and every byte above 127 is written as a Unicode escape
// (\uN) followed by its code page byte as \'hh for readers without Unicode.
std::string RtfEscape(std::string_view text, const char* code_page = "CP1251");

// The diagram of a position in the diagram font, from "\par\keep" to "\par\f0\qj".
std::string RtfDiagram(const TBoard& board, std::uint8_t type, const NotationOptions& options);

// Builds a document in memory; Save writes it through a temporary file.
class TRtfDocument {
 public:
  explicit TRtfDocument(const TExportOptions& options = {});
  // Writes game number `sequence` (1, 2, ... in export order).
  void WriteGame(int sequence, const TGame& game);
  // The document with its closing "}".
  std::string Text() const { return text_ + "}\r\n"; }
  bool Save(const std::string& path, std::string* error = nullptr) const;

 private:
  void Line(std::string_view line);
  TExportOptions options_;
  std::string text_;
};

// Writes every game of the source as one document. False when the file
// cannot be written or the export was cancelled (error says why); nothing is
// left under the name then.
bool ExportRtf(const TGameSource& source, const std::string& path, const TExportOptions& options,
               std::string* error = nullptr, int* written = nullptr);

}  // namespace kelvra
