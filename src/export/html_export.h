#pragma once

// HTML pages of games: one plain page, or the framed "active" page set
// whose board a small script steps through the moves, with the GIF diagrams
// and the board pictures written beside the pages. Pages are UTF-8, and
// every text taken from a game (names, events, comments) is HTML-escaped.

#include <string>
#include <string_view>
#include <vector>

#include "export/export_common.h"

namespace kelvra {

struct THtmlOptions {
  std::string title;
  bool tournament_names = true;  // framed export: header line under each game link
  bool static_diagrams = true;   // "[#]" in comments becomes a GIF
  bool active = true;            // the framed active page set instead of one plain page
  bool add_pdn = true;           // the games as PDN beside the pages, linked
  std::string credit_url;        // link of the credit line; none when empty
  int viewer_cell = 30;          // pixel edge of the active board's pictures
};

// "&", "<", ">", '"' and "'" as entities.
std::string HtmlEscape(std::string_view utf8);

// The 144-character board string of the active viewer: one character per
// cell of the 12 x 12 grid, "0" light, "1" dark, "2" white man, "3" black
// man, "4" white king, "5" black king, "6" outside the board.
std::string ViewerBoardString(const TBoard& board, std::uint8_t type,
                              const NotationOptions& options);

struct THtmlResult {
  bool ok = false;
  std::string error;
  int games = 0;
  std::vector<std::string> files;  // every file written, the page first
};

// Writes base + ".htm" and the folder base + ".files" (for the active set
// also the "pics" folder beside it). The base is a path without extension.
THtmlResult ExportHtml(const TGameSource& source, const std::string& base, const THtmlOptions& html,
                       const TExportOptions& options);

}  // namespace kelvra
