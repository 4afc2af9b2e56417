#include "db/db_view.h"

#include <algorithm>
#include <cstdio>

#include "game/notation.h"
#include "rules/game_types.h"

namespace kelvra {
namespace {

std::string TwoDigits(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

}  // namespace

// ------------------------------------------------------------ list lines

std::string DateText(const TGameDate& d) {
  if (d.Year == 0 && d.Month == 0 && d.Day == 0) return {};
  char year[8];
  std::snprintf(year, sizeof year, "%04d", static_cast<int>(d.Year) % 10000);
  std::string text = year;
  if (d.Month != 0 || d.Day != 0) text += "." + TwoDigits(d.Month) + "." + TwoDigits(d.Day);
  return text;
}

std::string SummaryLetters(std::uint8_t flags) {
  std::string s;
  if (flags & 2)
    s += 'P';
  else if (flags & 1)
    s += 'p';
  if (flags & 8)
    s += 'V';
  else if (flags & 4)
    s += 'v';
  if (flags & 32)
    s += 'C';
  else if (flags & 16)
    s += 'c';
  return s;
}

std::string TournamentColumn(const THeaderNames& names, const TGameHeader& h) {
  std::string s = names.Tournament;
  if (!names.Site.empty()) s.append(", ").append(names.Site);
  if (h.Round != 0) {
    s += " [" + std::to_string(h.Round);
    if (h.Subround != 0) s += "." + std::to_string(h.Subround);
    s += "]";
  }
  if (!names.Annotator.empty()) s.append(" (").append(names.Annotator).append(")");
  return s;
}

TListLine MakeListLine(const TKelvraDB& db, int record, const TGameHeader& h, int result_style) {
  const THeaderNames names = NamesOf(db, h);
  TListLine line;
  line.num = record;
  line.names.append(names.White).append(" - ").append(names.Black);
  line.third = TournamentColumn(names, h);
  line.date = DateText(h.Date);
  line.result = ResultText(h.Result, result_style);
  line.length = std::to_string(h.GameLength);
  line.letters = SummaryLetters(h.Flags);
  line.deleted = (h.Flags & kFlagDeleted) != 0;
  return line;
}

std::string MovesListText(const TGame& game, int gotomove, int style,
                          std::string_view capture_sign) {
  const int slots = static_cast<int>(game.Moves.size());
  int g = gotomove < 0 ? 0 : gotomove;
  if (g >= slots) return {};
  std::string text;
  if (g == 0 && !game.CommentsBef.empty() && !game.CommentsBef[0].empty())
    text = game.CommentsBef[0] + " ";
  // h: the half-move number of the first move shown.
  int h = 1;
  for (int n = g; n > 0 && h <= slots; n = game.Moves[static_cast<std::size_t>(n)].parent) ++h;
  const std::uint8_t type = game.Header.TypeOfGame;
  bool first = true;
  for (int node = g;;) {
    const std::vector<int> next = GetChildren(game, node);
    if (next.empty()) break;
    node = next.front();
    text += MoveNumberPrefix(game, h, first);
    text += MoveToText(game.Moves[static_cast<std::size_t>(node)], type, style, capture_sign) + " ";
    first = false;
    ++h;
    if (text.size() >= 200) break;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string StatusLineText(bool open, std::string_view database_word, std::string_view path,
                           bool all_shown, std::string_view found_word, int selected, int count) {
  if (!open) return {};
  std::string s = " ";
  s.append(database_word).append(" ").append(path).append(" (");
  if (!all_shown) s.append(found_word);
  if (selected > 0) s += std::to_string(selected) + "/";
  s += std::to_string(count) + ")";
  return s;
}

// ------------------------------------------------------------ cursor rules

TListNav Clamp(TListNav nav) {
  nav.page = std::max(1, nav.page);
  if (nav.count <= 0) return {0, 0, 0, nav.page};
  nav.cur = std::clamp(nav.cur, 1, nav.count);
  nav.top = std::clamp(nav.top, 0, std::max(0, nav.count - nav.page));
  return nav;
}

namespace {

TListNav ShowCursor(TListNav nav) {
  if (nav.cur < nav.top + 1) nav.top = nav.cur - 1;
  if (nav.cur > nav.top + nav.page) nav.top = nav.cur - nav.page;
  return Clamp(nav);
}

}  // namespace

TListNav Navigate(TListNav nav, TNavKey key) {
  nav = Clamp(nav);
  if (nav.count == 0) return nav;
  const int step = std::max(1, nav.page - 1);
  switch (key) {
    case TNavKey::kUp:
      nav.cur -= 1;
      break;
    case TNavKey::kDown:
      nav.cur += 1;
      break;
    case TNavKey::kPageUp:
      nav.cur -= step;
      nav.top -= step;
      break;
    case TNavKey::kPageDown:
      nav.cur += step;
      nav.top += step;
      break;
    case TNavKey::kHome:
      nav.cur = 1;
      break;
    case TNavKey::kEnd:
      nav.cur = nav.count;
      break;
  }
  return ShowCursor(Clamp(nav));
}

TListNav ScrollTo(TListNav nav, int n) {
  nav.cur = n;
  nav = Clamp(nav);
  nav.top = nav.cur - nav.page;
  return Clamp(nav);
}

TListNav ScrollBy(TListNav nav, int lines) {
  nav.top += lines;
  return Clamp(nav);
}

bool TClickRule::Click(std::int64_t now_cs, bool on_cursor_line) {
  const bool quick = previous_ >= 0 && now_cs - previous_ < 30;
  previous_ = now_cs;
  return quick && on_cursor_line;
}

// ------------------------------------------------------------ selection

int SelectedCount(const TDBList& list) {
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [](const TDBListRec& r) { return r.selected; }));
}

void SelectAll(TDBList& list, bool on) {
  for (TDBListRec& r : list) r.selected = on;
}

void SelectRange(TDBList& list, int from, int to, bool on) {
  if (from > to) std::swap(from, to);
  for (TDBListRec& r : list)
    if (r.num >= from && r.num <= to) r.selected = on;
}

TDeletePlan PlanDeleteMark(const TDBList& list, int cursor, bool first_selected_deleted) {
  TDeletePlan plan;
  plan.records = SelectedGames(list);
  if (plan.records.empty()) {
    if (cursor >= 1 && cursor <= static_cast<int>(list.size()))
      plan.records.push_back(list[static_cast<std::size_t>(cursor - 1)].num);
    plan.mode = TMarkMode::kToggle;
    return plan;
  }
  plan.mode = first_selected_deleted ? TMarkMode::kClear : TMarkMode::kSet;
  return plan;
}

// ------------------------------------------------------------ index cache

TDbStatus TRecordCache::Get(const TKelvraDB& db, int n, TGameHeader& header) {
  if (n < 1 || n > db.Size()) return {TDbErrc::kOutOfRange, "no game " + std::to_string(n)};
  const int first = (n - 1) / block_ * block_ + 1;
  auto it = blocks_.find(first);
  if (it == blocks_.end()) {
    Block block;
    const int count = std::min(block_, db.Size() - first + 1);
    if (TDbStatus s = db.ReadHeaders(first, count, block.headers); !s) return s;
    ++reads_;
    if (blocks_.size() >= max_blocks_) {
      blocks_.erase(ages_.back());
      ages_.pop_back();
    }
    ages_.push_front(first);
    block.age = ages_.begin();
    it = blocks_.emplace(first, std::move(block)).first;
  } else if (it->second.age != ages_.begin()) {
    ages_.splice(ages_.begin(), ages_, it->second.age);
  }
  const auto i = static_cast<std::size_t>(n - first);
  if (i >= it->second.headers.size())
    return {TDbErrc::kShortRead, "index record " + std::to_string(n)};
  header = it->second.headers[i];
  return {};
}

void TRecordCache::Clear() {
  blocks_.clear();
  ages_.clear();
}

// ------------------------------------------------------------ progress

std::string EstimateText(std::int64_t elapsed_ms, std::int64_t done, std::int64_t total) {
  std::string s = "Estimated time ";
  if (done <= 0 || total <= 0 || elapsed_ms < 0) return s;
  const std::int64_t left_ms = elapsed_ms * std::max<std::int64_t>(0, total - done) / done;
  const std::int64_t sec = (left_ms + 999) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(sec / 3600),
                static_cast<long long>(sec / 60 % 60), static_cast<long long>(sec % 60));
  return s + text;
}

// ------------------------------------------------------------ search window

namespace {

struct KindGeometry {
  std::uint8_t type;  // a game type with this board
  int edge, top;
  bool mirrored;
};

KindGeometry GeometryOf(TBoardKind kind) {
  switch (kind) {
    case TBoardKind::k64:
      return {1, 30, 10, false};
    case TBoardKind::k64It:
      return {5, 30, 10, true};
    case TBoardKind::k64En:
      return {2, 30, 10, false};
    case TBoardKind::k100:
      return {6, 24, 10, false};
    case TBoardKind::k80:
      return {10, 24, 34, false};
    case TBoardKind::k144:
      return {11, 20, 10, false};
  }
  return {1, 30, 10, false};
}

}  // namespace

int KindSquares(TBoardKind kind) {
  return GameTypeRules[GeometryOf(kind).type].Squares;
}

TBoardKind KindOfType(std::uint8_t type) {
  switch (type) {
    case 2:
    case 4:
      return TBoardKind::k64En;
    case 5:
      return TBoardKind::k64It;
    case 6:
    case 9:
      return TBoardKind::k100;
    case 10:
      return TBoardKind::k80;
    case 11:
      return TBoardKind::k144;
    default:
      return TBoardKind::k64;
  }
}

TCell PatternCell(TBoardKind kind, int square) {
  const KindGeometry g = GeometryOf(kind);
  const int rows = BoardRows(g.type), per_row = SquaresPerRow(g.type);
  if (square < 1 || square > rows * per_row) return {};
  const int s = square - 1;
  const int row = rows - 1 - s / per_row;  // from the top
  int pair = s % per_row;
  if (g.mirrored) pair = per_row - 1 - pair;
  const bool second = (row % 2 == 0) != g.mirrored;
  const int column = 2 * pair + (second ? 1 : 0);
  return {10 + column * g.edge, g.top + row * g.edge, g.edge};
}

int PatternSquareAt(TBoardKind kind, int x, int y) {
  const int n = KindSquares(kind);
  for (int sq = 1; sq <= n; ++sq) {
    const TCell c = PatternCell(kind, sq);
    if (x >= c.x && x < c.x + c.size && y >= c.y && y < c.y + c.size) return sq;
  }
  return 0;
}

std::int8_t NextPatternValue(std::int8_t v, TPatternButton button) {
  switch (button) {
    case TPatternButton::kLeft:
      if (v == kAnyCell) return 1;
      if (v == 1) return 2;
      if (v == 2) return kAnyCell;
      return static_cast<std::int8_t>(v + 1);
    case TPatternButton::kRight:
      if (v == kAnyCell) return -1;
      if (v == -1) return -2;
      if (v == -2) return kAnyCell;
      return static_cast<std::int8_t>(v - 1);
    case TPatternButton::kMiddle:
      return v == kAnyCell ? 0 : kAnyCell;
  }
  return v;
}

void ClickCombination(int& from, int& to, int square, TPatternButton button) {
  switch (button) {
    case TPatternButton::kLeft:
      from = from == square ? -1 : square;
      break;
    case TPatternButton::kRight:
      to = to == square ? -1 : square;
      break;
    case TPatternButton::kMiddle:
      if (from == square) from = -1;
      if (to == square) to = -1;
      break;
  }
}

TSearchInfo SearchInfoFromControls(const TSearchControls& c) {
  TSearchInfo info;
  info.name[0] = c.white;
  info.name[1] = c.black;
  info.tourn = c.tournament;
  info.site = c.site;
  info.annot = c.annotator;
  auto u16 = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
  info.yearstart = u16(c.year_from);
  info.yearend = u16(c.year_to);
  info.movestart = u16(c.moves_from);
  info.moveend = u16(c.moves_to);
  info.rescheck = c.results;
  info.ignorecol = c.ignore_colors;
  info.deleted = c.deleted;
  info.gametype = c.type_on && IsValidGameType(c.type) ? static_cast<std::uint8_t>(c.type) : 0;
  info.comments = c.comments;
  info.variations = c.variations;
  info.uncommented = c.uncommented;
  info.position = c.position;
  info.board_squares = KindSquares(c.kind);
  info.ignorecolboard = c.reversed;
  info.onlyinitial = c.only_initial;
  info.whitemovechecked = c.white_moves;
  info.blackmovechecked = c.black_moves;
  auto limit = [](const TSearchControls::Limit& l) {
    auto u8 = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 20)); };
    return TMaterialLimit{l.on, u8(l.min), u8(l.max)};
  };
  info.tot = limit(c.total);
  info.wm = limit(c.wmen);
  info.bm = limit(c.bmen);
  info.wk = limit(c.wkings);
  info.bk = limit(c.bkings);
  info.brdsearch = c.pattern;
  info.Comb = c.combination;
  info.CombFr = c.comb_from;
  info.CombTo = c.comb_to;
  info.CombCnt = std::clamp(c.comb_count, 1, 99);
  PrepareSearch(info);
  return info;
}

}  // namespace kelvra
