// The readers of protocol input (Hub lines, DXP messages, positions and
// moves in protocol notation) and our Hub engine's answers to bad lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/dxp_message.h"
#include "protocol/hub_line.h"
#include "protocol/hub_server.h"
#include "protocol/protocol_board.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

// The Hub text of the kInternational start position: a side letter, then one character per square
// for 50 squares. The position test checks that it reads as the start board.
constexpr const char* kStart = "Wbbbbbbbbbbbbbbbbbbbbeeeeeeeeeewwwwwwwwwwwwwwwwwwww";

TEST(HubLine, ReadsGoodLinesAndRefusesBadOnes) {
  // A good case gives the command and its arguments. A bad case gives the 1-based column of the
  // error, for example 12 in "info pv=\"a\"b", which is the character right after the closing
  // quote.
  struct Case {
    std::string text;
    bool ok;
    std::string command;
    std::vector<THubArg> args;  // for good lines
    std::size_t column = 0;     // for bad lines
  };
  const std::vector<Case> cases = {
      {"ping", true, "ping", {}},
      {"  go   think\r", true, "go", {{"think", "", true}}},
      {"level move-time=0.5", true, "level", {{"move-time", "0.5", false}}},
      {"pos pos=W" + std::string(50, 'e') + " moves=\"32-28 18x27\"",
       true,
       "pos",
       {{"pos", "W" + std::string(50, 'e'), false}, {"moves", "32-28 18x27", false}}},
      {"param name=book value=\"\" type=string",
       true,
       "param",
       {{"name", "book", false}, {"value", "", false}, {"type", "string", false}}},
      {"error message=\"a = b\"", true, "error", {{"message", "a = b", false}}},
      {"", false, "", {}, 1},
      {"   ", false, "", {}, 4},
      {"=x", false, "", {}, 1},
      {"set-param name=", false, "", {}, 16},
      {"set-param name=\"open", false, "", {}, 16},
      {"info pv=\"a\"b", false, "", {}, 12},
      {"x a==b", false, "", {}, 5},
      {"x v=\"tab\x01\"", false, "", {}, 9},
      {"x " + std::string(kMaxHubLine, 'a'), false, "", {}, kMaxHubLine + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    // ParseHubLine fills either line, or error together with column.
    const THubParse p = ParseHubLine(c.text);
    ASSERT_EQ(p.line.has_value(), c.ok) << p.error;
    if (!c.ok) {
      EXPECT_FALSE(p.error.empty());
      EXPECT_EQ(p.column, c.column);
      continue;
    }
    EXPECT_EQ(p.line->command, c.command);
    ASSERT_EQ(p.line->args.size(), c.args.size());
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(p.line->args[i].name, c.args[i].name);
      EXPECT_EQ(p.line->args[i].value, c.args[i].value);
      EXPECT_EQ(p.line->args[i].flag, c.args[i].flag);
    }
    // What we write reads back the same.
    const THubParse again = ParseHubLine(FormatHubLine(*p.line));
    ASSERT_TRUE(again.line) << FormatHubLine(*p.line);
    EXPECT_EQ(FormatHubLine(*again.line), FormatHubLine(*p.line));
  }
}

TEST(ProtocolBoard, PositionsReadBackAndBadOnesAreRefused) {
  std::string error;
  const auto start = ParseHubPosition(kStart, kInternational, error);
  ASSERT_TRUE(start) << error;
  EXPECT_EQ(start->board, StartPosition(kInternational));
  EXPECT_FALSE(start->black_to_move);
  // HubPosition writes the start board back to exactly the text it was read from.
  EXPECT_EQ(HubPosition(start->board, false, kInternational), kStart);
  // Square 1 is the far left corner from White's side, as the protocols number it.
  EXPECT_EQ(ProtocolSquare(1, kInternational), 46);
  EXPECT_EQ(SquareOfProtocol(46, kInternational), 1);

  // The refused positions are: an empty string, a wrong side letter, a string one square short, an
  // unknown piece character, and a man on its crowning row.
  for (const std::string& bad :
       {std::string(""), std::string("X") + (kStart + 1), std::string(kStart).substr(0, 50),
        std::string("W") + std::string(49, 'e') + "q",
        // a white man on square 3, where it would be crowned
        std::string("Weew") + std::string(47, 'e')}) {
    error.clear();
    EXPECT_FALSE(ParseHubPosition(bad, kInternational, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ProtocolBoard, MovesMatchLegalMovesWithCapturesInAnyOrder) {
  std::string error;
  // The white man on 33 takes 28 and 18 (landing on 22, then 13); the man on
  // 45 could step to 40 but the capture comes first.
  std::string pos(50, 'e');
  pos[33 - 1] = 'w';
  pos[28 - 1] = 'b';
  pos[18 - 1] = 'b';
  pos[45 - 1] = 'w';
  pos[5 - 1] = 'b';
  const auto p = ParseHubPosition("W" + pos, kInternational, error);
  ASSERT_TRUE(p) << error;
  // A capture is written as its from and to squares followed by the captured squares.
  const auto m = MatchHubMove("33x13x28x18", p->board, false, kInternational);
  ASSERT_TRUE(m);
  EXPECT_EQ(HubMoveText(*m, kInternational), "33x13x28x18");
  // The captured squares may come in any order, or be left out entirely when from and to already
  // identify one legal move.
  EXPECT_TRUE(MatchHubMove("33x13x18x28", p->board, false, kInternational));
  EXPECT_TRUE(MatchHubMove("33x13", p->board, false, kInternational));
  // The refused texts are: a step while a capture is compulsory, a capture naming only one or too
  // many taken squares, a capture stopping halfway, and malformed or out-of-range text.
  for (const char* bad : {"45-40", "33-28", "33x13x28", "33x13x28x18x5", "33x22", "", "x", "33-",
                          "33--13", "999-1", "33x13x28x18x"})
    EXPECT_FALSE(MatchHubMove(bad, p->board, false, kInternational)) << bad;
}

TEST(DxpMessage, ReadsEveryTypeAndRefusesBadFields) {
  // Names fill a fixed 32-character field padded with spaces. The board field is one character per
  // square for 50 squares.
  const std::string name = "Other" + std::string(27, ' ');
  const std::string board = std::string(20, 'z') + std::string(10, 'e') + std::string(20, 'w');
  struct Case {
    std::string body;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"R01" + name + "Z005075A", true},
      {"R01" + name + "W010040BZ" + board, true},
      {"A" + name + "0", true},
      {"M0012322800", true},
      {"M00033328021923", true},
      {"E21", true},
      {"Chello there", true},
      {"B012W", true},
      {"K1", true},
      {"", false},
      {"X", false},
      {"R01" + name + "Q005075A", false},  // colour
      {"R01" + name + "Z005075C", false},  // start
      {"R01" + name + "Z005075B", false},  // board missing
      {"R01" + name + "W010040BZ" + board.substr(1) + "x", false},
      {"A" + name, false},
      {"M001232280", false},    // short
      {"M00123228011", false},  // one captured square announced, a half one given
      {"M0012322801", false},   // one announced, none given
      {"M00a2322800", false},
      {"E2", false},
      {"E2x", false},
      {"B12W", false},
      {"K", false},
      {"Cbell\x07", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const TDxpParse p = ParseDxpMessage(c.body);
    ASSERT_EQ(p.message.has_value(), c.ok) << p.error;
    // Every accepted body must format back to the same bytes.
    if (c.ok)
      EXPECT_EQ(FormatDxpMessage(*p.message), c.body);
    else
      EXPECT_FALSE(p.error.empty());
  }
  // A move body carries from, to and the list of captured squares; here the squares read as 33, 28
  // and {19, 23}.
  const auto move = std::get<TDxpMove>(*ParseDxpMessage("M00033328021923").message);
  EXPECT_EQ(move.from, 33);
  EXPECT_EQ(move.to, 28);
  EXPECT_EQ(move.captured, (std::vector<int>{19, 23}));
}

// Messages end with a NUL byte. A partial message waits for more input. An overlong one is
// reported once as TooLong, and the rest of it up to its NUL is dropped, so the next message
// arrives whole.
TEST(DxpMessage, SplitterDropsOverlongMessagesAndKeepsTheNext) {
  TDxpSplitter s;
  std::string body;
  // The length is given so that exactly three bytes are fed. For the NUL on the next feed the
  // explicit length is required, since a C string would end before it.
  s.Feed(std::string("E20", 3));
  EXPECT_EQ(s.Next(body), TDxpSplitter::TStatus::None);
  s.Feed(std::string("\0", 1));
  ASSERT_EQ(s.Next(body), TDxpSplitter::TStatus::Message);
  EXPECT_EQ(body, "E20");
  s.Feed("C" + std::string(kMaxDxpMessage + 10, 'a'));
  EXPECT_EQ(s.Next(body), TDxpSplitter::TStatus::TooLong);
  s.Feed("aaa" + std::string("\0K1\0", 4));
  ASSERT_EQ(s.Next(body), TDxpSplitter::TStatus::Message);
  EXPECT_EQ(body, "K1");
  EXPECT_EQ(s.Next(body), TDxpSplitter::TStatus::None);
}

// Every line except quit must be accepted, and after one Poll it must give no answer or exactly
// one line starting with the expected prefix. Order matters: before init only parameters may be
// set, and searches need a position.
TEST(HubServer, AnswersBadLinesWithErrorsAndGoesOn) {
  std::vector<std::string> out;
  THubServerOptions options;
  options.program_folder = KELVRA_DATA_DIR;
  options.send = [&out](const std::string& line) { out.push_back(line); };
  THubServer server(options);
  struct Case {
    std::string line;
    std::string answer_starts;  // empty: no answer
  };
  const std::vector<Case> cases = {
      {"bogus", "error"},
      {"go think", "error"},  // before init
      {"set-param name=threads value=0", "error"},
      {"set-param name=hash value=8", ""},
      {"set-param name=variant value=frisian", "error"},
      {"pos pos=\"W\"", "error"},
      {"level depth=0", "error"},
      {"level move-time=abc", "error"},
      {"init", "ready"},
      {"go think", "error"},  // no position yet
      {"pos pos=" + std::string(kStart) + " moves=\"32-28 32-28\"", "error"},
      {"pos pos=" + std::string(kStart) + " moves=\"32-28 19-23\"", ""},
      {"go sideways", "error"},
      {"ping", "pong"},
      {"stop", ""},
      {"level depth=1", ""},
      {"new-game", ""},
  };
  for (const Case& c : cases) {
    out.clear();
    EXPECT_TRUE(server.HandleLine(c.line));
    server.Poll();
    if (c.answer_starts.empty()) {
      EXPECT_TRUE(out.empty()) << c.line << " -> " << (out.empty() ? "" : out[0]);
    } else {
      ASSERT_EQ(out.size(), 1u) << c.line;
      EXPECT_EQ(out[0].rfind(c.answer_starts, 0), 0u) << c.line << " -> " << out[0];
    }
  }
  // The position set before the bad one is still there: a depth-1 search
  // answers the forced capture for White after 32-28 19-23.
  out.clear();
  ASSERT_TRUE(server.HandleLine("go think"));
  // Polls every 5 ms for up to about 10 s, until a line starting with "done" arrives.
  for (int i = 0; i < 2000 && (out.empty() || out.back().rfind("done", 0) != 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.Poll();
  }
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().rfind("done move=28x19x23", 0), 0u) << out.back();
  // quit is the only line that returns false, ending the server's input loop.
  EXPECT_FALSE(server.HandleLine("quit"));
}

// `go ponder` answers only after ponder-hit or stop: a search that ends by
// itself holds its move, and a timed one starts its clock at the hit.
TEST(HubServer, PonderingAnswersAtPonderHitOrStop) {
  std::vector<std::string> out;
  THubServerOptions options;
  options.program_folder = KELVRA_DATA_DIR;
  options.send = [&out](const std::string& line) { out.push_back(line); };
  THubServer server(options);
  // The hash size must be set before init, which answers ready.
  for (const char* line : {"set-param name=hash value=8", "init"}) server.HandleLine(line);
  server.HandleLine("pos pos=" + std::string(kStart));
  auto done = [&out] { return !out.empty() && out.back().rfind("done move=", 0) == 0; };
  // Polls every 5 ms for ms milliseconds. When until_done is set, it stops as soon as a done line
  // appears.
  auto poll_for = [&](int ms, bool until_done) {
    for (int i = 0; i < ms / 5 && !(until_done && done()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      server.Poll();
    }
  };
  struct Case {
    const char* level;
    const char* answer;  // what ends the pondering
  };
  for (const Case c :
       {Case{"level depth=2", "ponder-hit"}, Case{"level move-time=0.2", "ponder-hit"},
        Case{"level infinite", "stop"}, Case{"level depth=2", "stop"}}) {
    out.clear();
    server.HandleLine(c.level);
    server.HandleLine("go ponder");
    // During 400 ms of pondering no move may be answered, even when a depth-2 search has long
    // finished.
    poll_for(400, false);
    EXPECT_FALSE(done()) << c.level << ": answered before " << c.answer;
    server.HandleLine(c.answer);
    // After ponder-hit or stop, the move must come within 10 s.
    poll_for(10000, true);
    EXPECT_TRUE(done()) << c.level << " then " << c.answer;
    // No search may still be running once the move is answered.
    EXPECT_FALSE(server.Searching());
  }
  EXPECT_FALSE(server.HandleLine("quit"));
}

}  // namespace
}  // namespace kelvra
