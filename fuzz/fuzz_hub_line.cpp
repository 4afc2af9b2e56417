// Hub lines as an engine or GUI sends them: reading never fails on any
// text, what reads back after writing is the same line, a position or a
// move text in a line never matches anything but a legal move, and our Hub
// engine answers any line (but the ones that start work) without failing.

#include <cstdlib>

#include "fuzz_util.h"
#include "protocol/hub_line.h"
#include "protocol/hub_server.h"
#include "protocol/protocol_board.h"
#include "rules/movegen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  const std::string_view text = fuzz::AsText(data, size);
  const THubParse p = ParseHubLine(text);
  if (!p.line) {
    if (p.error.empty() || p.column == 0) std::abort();
    return 0;
  }
  if (p.line->command != "init" && p.line->command != "go" && p.line->command != "quit") {
    static THubServer server(THubServerOptions{});
    server.HandleLine(text);
  }
  const std::string written = FormatHubLine(*p.line);
  const THubParse again = ParseHubLine(written);
  if (!again.line || FormatHubLine(*again.line) != written) std::abort();
  HubWords(text);
  if (const std::string* pos = p.line->Find("pos")) {
    std::string error;
    const auto position = ParseHubPosition(*pos, kInternational, error);
    if (!position) return 0;
    if (HubPosition(position->board, position->black_to_move, kInternational) != *pos &&
        (*pos)[0] != 'w' && (*pos)[0] != 'b')
      std::abort();
    if (const std::string* move = p.line->Find("move")) {
      const auto m = MatchHubMove(*move, position->board, position->black_to_move, kInternational);
      if (m) {
        TMoveList legal;
        GenerateMoves(position->board, position->black_to_move, legal, kInternational);
        bool found = false;
        for (const TMove& l : legal) found |= l.mv == m->mv && l.lt == m->lt;
        if (!found) std::abort();
      }
    }
  }
  return 0;
}
