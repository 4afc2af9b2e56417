#include "engine/book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "io/bytes.h"
#include "io/file.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

bool KeyLess(const TPackedBoardNew& a, const TPackedBoardNew& b) {
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

std::uint16_t AddCapped(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::uint16_t>(std::min<int>(a + b, kBookCountCap));
}

// Reads and checks a whole book file: its size a multiple of the record size
// and the positions in strictly ascending order.
bool ReadBookFile(const std::filesystem::path& path, std::vector<TOpen>& records,
                  std::string& error) {
  std::string text;
  if (const io::Status read = io::ReadFile(path, text); !read) {
    error = read.Message();
    return false;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (text.size() % kOpenRecordSize != 0) {
    error = path.string() + ": size is not a multiple of 36 bytes";
    return false;
  }
  records.clear();
  records.reserve(text.size() / kOpenRecordSize);
  for (std::size_t at = 0; at < text.size(); at += kOpenRecordSize) {
    records.push_back(DecodeOpen(bytes + at));
    if (records.size() > 1 &&
        !KeyLess(records[records.size() - 2].position, records.back().position)) {
      error = path.string() + ": records are not in order (record " +
              std::to_string(records.size()) + ")";
      return false;
    }
  }
  return true;
}

std::string BookBytes(const std::vector<TOpen>& records) {
  std::string bytes;
  bytes.reserve(records.size() * kOpenRecordSize);
  for (const TOpen& r : records) {
    const auto rec = EncodeOpen(r);
    bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  }
  return bytes;
}

std::filesystem::path CommentPath(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  p.replace_extension(".cbn");
  return p;
}

}  // namespace

std::array<std::uint8_t, kOpenRecordSize> EncodeOpen(const TOpen& r) {
  std::array<std::uint8_t, kOpenRecordSize> out{};
  std::copy(r.position.begin(), r.position.end(), out.begin());
  io::PutLE16(&out[24], r.wh);
  io::PutLE16(&out[26], r.dr);
  io::PutLE16(&out[28], r.bl);
  io::PutLE16(&out[30], static_cast<std::uint16_t>(r.eval));
  out[32] = r.sign;
  io::PutLE16(&out[34], r.comm);
  return out;
}

TOpen DecodeOpen(const std::uint8_t* bytes) {
  TOpen r;
  std::copy(bytes, bytes + 24, r.position.begin());
  r.wh = io::GetLE16(bytes + 24);
  r.dr = io::GetLE16(bytes + 26);
  r.bl = io::GetLE16(bytes + 28);
  r.eval = static_cast<std::int16_t>(io::GetLE16(bytes + 30));
  r.sign = bytes[32];
  r.comm = io::GetLE16(bytes + 34);
  return r;
}

std::string_view BookSignText(int sign) {
  static constexpr std::string_view kTexts[8] = {"#", "!!", "!", "!?", "", "?!", "?", "??"};
  return sign >= 0 && sign < 8 ? kTexts[sign] : std::string_view();
}

TPackedBoardNew BookKey(const TBoard& board, TDColor side, std::uint8_t type) {
  if (side == white) return PackBoard(board);
  TBoard mirrored = board;
  MirrorBoard(mirrored, type);
  return PackBoard(mirrored);
}

bool TBook::Open(const std::filesystem::path& path) {
  Close();
  error_.clear();
  std::vector<TOpen> records;
  if (!ReadBookFile(path, records, error_)) return false;
  // A read-only book can still be used, without changes to its records.
  if (!io::OpenFile(path, O_RDWR, fd_)) {
    if (const io::Status opened = io::OpenFile(path, O_RDONLY, fd_); !opened) {
      error_ = opened.Message();
      return false;
    }
  }
  path_ = path;
  count_ = static_cast<int>(records.size());
  std::ifstream in(CommentPath(path), std::ios::binary);
  if (in) {
    comments_.clear();
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      comments_.push_back(line);
    }
    if (comments_.empty()) comments_.emplace_back();
  }
  return true;
}

void TBook::Close() {
  fd_.Reset();
  count_ = 0;
  path_.clear();
  comments_.assign(1, std::string());
}

bool TBook::Read(int n, TOpen& record) const {
  if (!fd_.IsOpen() || n < 1 || n > count_) return false;
  std::array<std::uint8_t, kOpenRecordSize> bytes;
  if (!io::ReadAt(fd_.Get(), bytes.data(), bytes.size(),
                  static_cast<std::int64_t>(n - 1) * kOpenRecordSize, path_.native()))
    return false;
  record = DecodeOpen(bytes.data());
  return true;
}

int TBook::Find(const TPackedBoardNew& key) const {
  if (!fd_.IsOpen() || count_ == 0) return 0;
  int lo = 1, hi = count_;
  TOpen r;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (!Read(mid, r)) return 0;
    if (KeyLess(r.position, key))
      lo = mid + 1;
    else
      hi = mid;
  }
  return Read(lo, r) && r.position == key ? lo : 0;
}

bool TBook::Update(const TPackedBoardNew& key, const std::function<void(TOpen&)>& change) {
  if (!fd_.IsOpen()) return false;
  if (const int n = Find(key)) {
    TOpen r;
    if (!Read(n, r)) return false;
    change(r);
    const auto bytes = EncodeOpen(r);
    const io::Status written =
        io::WriteAt(fd_.Get(), bytes.data(), bytes.size(),
                    static_cast<std::int64_t>(n - 1) * kOpenRecordSize, path_.native());
    if (!written) error_ = written.Message();
    return written.ok();
  }
  // A new position: the records after it move up one place. The whole file
  // is rewritten through a temporary file, so an interruption leaves the old
  // book complete.
  std::vector<TOpen> records;
  if (!ReadBookFile(path_, records, error_)) return false;
  TOpen r;
  r.position = key;
  change(r);
  const auto at = std::lower_bound(
      records.begin(), records.end(), key,
      [](const TOpen& a, const TPackedBoardNew& k) { return KeyLess(a.position, k); });
  records.insert(at, r);
  if (const io::Status written = io::WriteFileAtomic(path_, BookBytes(records)); !written) {
    error_ = written.Message();
    return false;
  }
  const std::filesystem::path path = path_;
  const auto comments = comments_;
  const bool opened = Open(path);
  comments_ = comments;
  return opened;
}

bool TBook::SetEval(const TPackedBoardNew& key, std::int16_t eval) {
  return Update(key, [eval](TOpen& r) { r.eval = eval; });
}

bool TBook::SetSign(const TPackedBoardNew& key, std::uint8_t sign) {
  return Update(key, [sign](TOpen& r) { r.sign = sign; });
}

void TBook::Lookup(std::uint8_t type, TOpenMoves& out, const TBoard& board, TDColor side,
                   const TBookNotation& notation) const {
  out.moves.clear();
  out.openposcomm.clear();
  TOpen record;
  if (IsOpen()) {
    const int n = Find(BookKey(board, side, type));
    if (n != 0 && Read(n, record) && record.comm != 0)
      out.openposcomm =
          record.comm < comments_.size() ? comments_[record.comm] : "CBN file not exists!";
  }
  TMoveList moves;
  GenerateMoves(board, side == black, moves, type, notation.options.PoolChessNotation);
  removedoublemoves(moves, board, type);
  const TDColor other = side == white ? black : white;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    TOpenMoveEntry e;
    e.num = static_cast<std::uint8_t>(std::min<std::size_t>(i, 255));
    e.move = MoveToText(moves[i], type, notation.style, notation.capture_sign, notation.options);
    e.eb = 1;
    TBoard next = board;
    MakeMove(moves[i], next, type);
    const int n = IsOpen() ? Find(BookKey(next, other, type)) : 0;
    if (n != 0 && Read(n, record)) {
      e.col = 2;
      e.wh = record.wh;
      e.bl = record.bl;
      e.dr = record.dr;
      e.sign = record.sign;
      e.move += BookSignText(record.sign);
      const int ev = record.eval == kNoBookEval ? 0 : record.eval;
      e.eval = static_cast<std::int16_t>(-ev);
      if (ev >= 71) {
        e.move += " -";
        e.col = 1;
      } else if (ev >= 26 && ev <= 70) {
        e.move += " <";
        e.col = 1;
      } else if (ev <= -71) {
        e.move += " +";
        e.col = 3;
      } else if (ev >= -70 && ev <= -26) {
        e.move += " >";
        e.col = 3;
      }
      const int games = e.wh + e.dr + e.bl;
      e.qual = games == 0 ? 50
                          : static_cast<std::uint8_t>(std::lround(
                                (2.0 * e.bl + e.dr) / static_cast<double>(games) * 50.0));
      if (games > 0)
        e.stat =
            "+" + std::to_string(e.bl) + "-" + std::to_string(e.wh) + "=" + std::to_string(e.dr);
    }
    out.moves.push_back(std::move(e));
  }
  long total = 0;
  for (const auto& e : out.moves) total += e.wh + e.bl + e.dr;
  for (auto& e : out.moves) {
    if (total > 0)
      e.freq = static_cast<std::uint8_t>(
          std::lround((e.wh + e.bl + e.dr) / static_cast<double>(total) * 100.0));
    if (e.col == 2) {
      if (e.sign >= 1 && e.sign <= 3)
        e.col = 3;
      else if (e.sign > 4)
        e.col = 1;
      else if ((e.qual > 50 && e.freq > 19) || (e.qual > 69 && e.freq > 9))
        e.col = 3;
      else if (e.qual < 33)
        e.col = 1;
    }
    if (e.sign == 0) e.sign = 4;
  }
  auto better = [](const TOpenMoveEntry& a, const TOpenMoveEntry& b) {
    if ((a.eb == 3) != (b.eb == 3)) return a.eb == 3;
    if (a.col != b.col) return a.col > b.col;
    if (a.eval != b.eval) return a.eval > b.eval;
    if (a.sign != b.sign) return a.sign < b.sign;
    return a.freq + a.qual > b.freq + b.qual;
  };
  for (std::size_t i = 0; i + 1 < out.moves.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < out.moves.size(); ++j)
      if (better(out.moves[j], out.moves[best])) best = j;
    std::swap(out.moves[i], out.moves[best]);
  }
  if (!IsOpen() && !out.moves.empty()) out.openposcomm = "<NO BOOK>";
}

namespace {

// Walks the move tree of a game depth first (main continuation first) and
// hands every position to store to `emit`.
void WalkGame(const TGame& game, const TBookBuildOptions& options,
              const std::function<void(const TOpen&)>& emit) {
  const auto type = game.Header.TypeOfGame;
  const auto children = ChildrenIndex(game);
  struct Frame {
    int node;
    TBoard board;
    TDColor side;  // to move after the node's move
    int depth;
    bool main_line;
  };
  std::vector<Frame> stack;
  stack.push_back(
      {0, UnpackBoard(game.StartBoard), game.Header.FirstMove == black ? black : white, 0, true});
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    if (f.depth > 2 * options.max_moves) continue;
    if (CountPieces(f.board).All < options.min_pieces) continue;
    if (f.node != 0) {
      TOpen r;
      r.position = BookKey(f.board, f.side, type);
      r.eval = kNoBookEval;
      const int m = game.Moves[static_cast<std::size_t>(f.node)].comm & 0x0F;
      r.sign = static_cast<std::uint8_t>(m > 3 ? m + 1 : m);
      if (f.main_line) {
        const int result = game.Header.Result;
        if (result == kResultDraw) r.dr = 1;
        const bool white_won = result == kResultWhiteWins, black_won = result == kResultBlackWins;
        if ((white_won && f.side == white) || (black_won && f.side == black)) r.wh = 1;
        if ((white_won && f.side == black) || (black_won && f.side == white)) r.bl = 1;
      }
      emit(r);
    }
    if (static_cast<std::size_t>(f.node) >= children.size()) continue;
    const auto& kids = children[static_cast<std::size_t>(f.node)];
    // Pushed in reverse so the main continuation is visited first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      const TMove& move = game.Moves[static_cast<std::size_t>(*it)];
      Frame next{*it, f.board, f.side == white ? black : white, f.depth + 1,
                 f.main_line && move.main};
      if (!MakeMove(move, next.board, type)) continue;
      stack.push_back(std::move(next));
    }
  }
}

}  // namespace

TBookBuildResult BuildBook(const std::filesystem::path& path, const TBookSource& games,
                           const TBookBuildOptions& options) {
  TBookBuildResult result;
  auto report = [&](const std::string& text, int percent) {
    if (options.progress) options.progress(text, percent);
  };
  auto cancelled = [&] { return options.cancel && options.cancel->load(); };

  std::vector<TOpen> existing;
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !ReadBookFile(path, existing, result.error))
    return result;

  // Phase 1: count the positions, to allocate once.
  std::size_t counted = 0;
  TGame game;
  for (int i = 0; i < games.count; ++i) {
    if (i % 100 == 0) report("Counting (1/5)...", games.count ? i * 100 / games.count : 0);
    if (cancelled()) {
      result.error = "cancelled";
      return result;
    }
    if (games.read(i, game)) WalkGame(game, options, [&](const TOpen&) { ++counted; });
  }

  // Phase 2: existing records first (so their evaluations, signs and
  // comments lead their runs after the stable sort), then the games.
  std::vector<TOpen> all;
  all.reserve(existing.size() + counted);
  for (TOpen r : existing) {
    if (options.clear) r.wh = r.dr = r.bl = 0;
    all.push_back(r);
  }
  for (int i = 0; i < games.count; ++i) {
    if (i % 100 == 0) report("Reading (2/5)...", games.count ? i * 100 / games.count : 0);
    if (cancelled()) {
      result.error = "cancelled";
      return result;
    }
    if (!games.read(i, game)) {
      ++result.unreadable;
      continue;
    }
    ++result.games;
    WalkGame(game, options, [&](const TOpen& r) {
      all.push_back(r);
      ++result.positions;
    });
  }

  report("Sorting positions (3/5)...", 0);
  std::stable_sort(all.begin(), all.end(),
                   [](const TOpen& a, const TOpen& b) { return KeyLess(a.position, b.position); });

  std::vector<TOpen> merged;
  merged.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i % 1000 == 0) report("Moving positions (4/5)...", static_cast<int>(i * 100 / all.size()));
    const TOpen& r = all[i];
    if (!merged.empty() && merged.back().position == r.position) {
      TOpen& m = merged.back();
      m.wh = AddCapped(m.wh, r.wh);
      m.dr = AddCapped(m.dr, r.dr);
      m.bl = AddCapped(m.bl, r.bl);
      m.sign = std::max(m.sign, r.sign);
      m.comm = std::max(m.comm, r.comm);
    } else {
      merged.push_back(r);
    }
  }

  report("Writing (5/5)...", 0);
  if (cancelled()) {
    result.error = "cancelled";
    return result;
  }
  if (const io::Status written = io::WriteFileAtomic(path, BookBytes(merged)); !written) {
    result.error = written.Message();
    return result;
  }
  result.records = static_cast<int>(merged.size());
  result.ok = true;
  report("Writing (5/5)...", 100);
  return result;
}

}  // namespace kelvra
