#include "endgame/edb_gen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "endgame/edb_file.h"
#include "endgame/edb_lock.h"
#include "endgame/edb_men.h"
#include "endgame/edb_resolve.h"
#include "endgame/edb_work.h"
#include "rules/maskgen.h"

namespace kelvra {

namespace fs = std::filesystem;

fs::path EdbWorkingPath(const fs::path& root, std::uint8_t type, bool mtw, const TSlice& slice) {
  return EdbFilePath(root, type, mtw ? TEdbKind::Mtw : TEdbKind::Wdl, slice, "GEN");
}

fs::path EdbLockPath(const fs::path& root, std::uint8_t type, bool mtw, const TSlice& slice) {
  const TSlice mirror = slice.Mirror();
  const TSlice& named = SliceSignature(mirror) < SliceSignature(slice) ? mirror : slice;
  fs::path path = EdbWorkingPath(root, type, mtw, named);
  path += ".lock";
  return path;
}

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string Secs(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

std::string Hms(double s) {
  const long total = static_cast<long>(s + 0.5);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return buf;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Calls f(slice) for the slices of `a` against `total - a` pieces in the
// generation order (stronger side's kings from most to none, inside them the
// other side's, then both tempi from the most advanced down, so that every
// move of a man leads into a slice handled before); g(wk, bk) after each pair
// of king counts.
template <typename F, typename G>
bool ForEachSliceOfGroup(const TEdbBoard& board, int total, int a, F&& f, G&& g) {
  const int b = total - a;
  for (int wk = a; wk >= 0; --wk)
    for (int bk = b; bk >= 0; --bk) {
      if (a == b && wk < bk) continue;
      const int wm = a - wk, bm = b - bk;
      for (int tB = MaxTempo(board, bm); tB >= MinTempo(board, bm); --tB)
        for (int tW = MaxTempo(board, wm); tW >= MinTempo(board, wm); --tW)
          if (!f(TSlice{wk, bk, wm, bm, tW, tB})) return false;
      if (!g(wk, bk)) return false;
    }
  return true;
}

class TGenerator {
 public:
  explicit TGenerator(const TEdbGenOptions& options) : opt_(options), type_(options.type) {
    board_ = EdbBoardOf(type_);
    if (board_.squares == 0 || !HasMaskGenerator(type_) || type_ == kFrisian ||
        type_ == kCanadian) {
      result_.ok = false;
      result_.message = "No endgame databases for game type " + std::to_string(type_);
      return;
    }
    men_ = SharedMenTable(board_.squares);
    store_.Setup(opt_.root, type_, opt_.mtw, men_);
    store_.SetOnMissing([this](const TSlice& s) { return WaitForPair(s); });
    if (!MakeFolders()) return;
    OpenLog();
  }

  bool Ok() const { return result_.ok; }

  TEdbGenResult Finish() {
    result_.stats = stats_;
    return result_;
  }

  void Log(const std::string& line) {
    if (log_) log_ << line << std::endl;
    if (opt_.on_log) opt_.on_log(line);
  }

  // A line about other processes sharing the folder.
  void Note(const std::string& line) {
    Log(line);
    if (opt_.on_note) opt_.on_note(line);
  }

  bool Fail(const std::string& message) {
    result_.ok = false;
    result_.message = message;
    Log(message);
    return false;
  }

  // One total T of the full run, or the part run: every a of `as`.
  bool Total(int total, const std::vector<int>& as, std::uint64_t& sum) {
    for (int a : as) {
      if (a > board_.max_side) continue;
      Log(" " + std::to_string(a) + " vs " + std::to_string(total - a));
      std::uint64_t a_sum = 0;
      auto t0 = Clock::now();
      std::uint64_t kings_sum = 0;
      const bool ok = ForEachSliceOfGroup(
          board_, total, a,
          [&](const TSlice& s) {
            std::uint64_t resolved = 0;
            if (!Pair(s, resolved)) return false;
            Advance(s);
            kings_sum += resolved;
            return true;
          },
          [&](int wk, int bk) {
            Log("  " + std::to_string(wk) + std::to_string(a - wk) + std::to_string(bk) +
                std::to_string(total - a - bk) + "=" + std::to_string(kings_sum) + " " +
                Secs(Since(t0)));
            a_sum += kings_sum;
            kings_sum = 0;
            t0 = Clock::now();
            return true;
          });
      if (!ok) return false;
      Log(" =" + std::to_string(a_sum));
      sum += a_sum;
    }
    return true;
  }

  void Totals(std::uint64_t sum, double seconds) {
    Log("==" + std::to_string(sum) + "  " + Secs(seconds));
    Log("Max=" + std::to_string(stats_.max_value) + " " + stats_.max_position +
        ", Runout:" + std::to_string(stats_.runout) + ", wrong=0");
    Log(" ");
  }

  bool Slices(const std::vector<TSlice>& slices) {
    for (const TSlice& s : slices) {
      std::uint64_t resolved = 0;
      if (!Pair(s, resolved)) return false;
      Advance(s);
    }
    return true;
  }

  // The positions of the pairs the run will walk, for on_advance.
  void Plan(const std::vector<TSlice>& order) {
    if (!opt_.on_advance) return;
    for (const TSlice& s : order) planned_ += PairSize(s);
    opt_.on_advance(0, planned_);
  }

 private:
  bool MakeFolders() {
    std::error_code ec;
    fs::create_directories(opt_.root, ec);
    const fs::path type_dir = ChildNoCase(opt_.root, GameTypeName[type_]);
    for (TEdbKind kind : {TEdbKind::Wdl, TEdbKind::Mtw}) {
      const fs::path kind_dir = ChildNoCase(type_dir, KindFolderName(kind));
      fs::create_directories(ChildNoCase(kind_dir, "GEN"), ec);
      if (ec) {
        result_.ok = false;
        result_.message = "Cannot create " + kind_dir.string() + ": " + ec.message();
        return false;
      }
    }
    return true;
  }

  void OpenLog() {
    if (opt_.log_folder.empty()) return;
    std::random_device rd;
    const auto n = std::uniform_int_distribution<int>(0, 99999)(rd);
    result_.log_path = opt_.log_folder / ("log" + std::to_string(n) + ".txt");
    log_.open(result_.log_path, std::ios::app);
  }

  std::string SquareName(int bit) const {
    const int square = SquareOfBit(bit, type_);
    return opt_.square_name ? opt_.square_name(square) : std::to_string(square);
  }

  std::string PositionText(const TBitBoard64& p) const {
    auto list = [&](std::uint64_t mask) {
      std::string text;
      for (; mask; mask &= mask - 1) text += SquareName(std::countr_zero(mask)) + ",";
      return text;
    };
    return "W:" + list(p.w & ~p.k) + " WK:" + list(p.w & p.k) + " B:" + list(p.b & ~p.k) +
           " BK:" + list(p.b & p.k);
  }

  TEdbKind Kind() const { return opt_.mtw ? TEdbKind::Mtw : TEdbKind::Wdl; }

  std::uint64_t PairSize(const TSlice& s) const {
    TSliceShape shape;
    if (!MakeSliceShape(*men_, s, shape)) return 0;
    return shape.size * (s == s.Mirror() ? 1u : 2u);
  }

  void Advance(const TSlice& s) {
    if (!opt_.on_advance || !advanced_pairs_.insert(SliceSignature(s)).second) return;
    advanced_pairs_.insert(SliceSignature(s.Mirror()));
    advanced_ += PairSize(s);
    opt_.on_advance(advanced_, planned_);
  }

  bool Cancelled() const { return opt_.cancel && opt_.cancel->load(); }

  static std::string HolderText(const TLockHolder& holder) {
    return holder.host.empty() ? std::string("another process") : holder.Text();
  }

  // Waits while another live process holds the lock of the pair of `s`
  // (its working file is on the way); false when the run is cancelled.
  bool WaitForPair(const TSlice& s) {
    const fs::path lock = EdbLockPath(opt_.root, type_, opt_.mtw, s);
    bool noted = false;
    TLockHolder holder;
    while (ProbeLock(lock, opt_.lock_stale, holder) == TLockProbe::Held) {
      if (Cancelled()) return false;
      if (!noted)
        Note("Slice " + SliceText(s) + " is needed and being written by " + HolderText(holder) +
             "; waiting for it");
      noted = true;
      std::this_thread::sleep_for(opt_.lock_poll);
    }
    return true;
  }

  enum class TLockOutcome { Taken, Skip, Stop };

  // Takes the lock of a pair, waiting for (or with skip_busy skipping) a
  // pair that another process is writing.
  TLockOutcome LockPair(const TSlice& s, TFileLock& lock) {
    const fs::path path = EdbLockPath(opt_.root, type_, opt_.mtw, s);
    bool waited = false;
    for (;;) {
      TLockHolder holder;
      std::string stale, error;
      if (lock.TryTake(path, opt_.lock_stale, holder, stale, error)) {
        if (!stale.empty())
          Note("Slice " + SliceText(s) + ": took over the lock left by " + stale +
               ", which no longer runs");
        return TLockOutcome::Taken;
      }
      if (!error.empty()) {
        Fail(error);
        return TLockOutcome::Stop;
      }
      if (opt_.skip_busy) {
        Note("Slice " + SliceText(s) + " is being written by " + HolderText(holder) + "; skipped");
        return TLockOutcome::Skip;
      }
      if (!waited)
        Note("Slice " + SliceText(s) + " is being written by " + HolderText(holder) +
             "; waiting for it");
      waited = true;
      if (Cancelled()) {
        Fail("Cancelled");
        return TLockOutcome::Stop;
      }
      std::this_thread::sleep_for(opt_.lock_poll);
    }
  }

  // A final file whose header and length agree with the slice's size; a
  // file cut short (a copy that broke off, a full disk) fails.
  static bool FinalWhole(const fs::path& path, std::uint64_t array_bytes) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size < 16) return false;
    std::ifstream in(path, std::ios::binary);
    unsigned char header[16];
    if (!in.read(reinterpret_cast<char*>(header), 16)) return false;
    std::uint64_t idx = 0, ceb = 0;
    for (int i = 7; i >= 0; --i) {
      idx = idx << 8 | header[i];
      ceb = ceb << 8 | header[8 + i];
    }
    const std::uint64_t blocks = (array_bytes + kBlockBytes - 1) / kBlockBytes;
    return idx == 4 * blocks && ceb <= size && 16 + idx + ceb == size;
  }

  // Whether the pair's working and final files are there and whole: then
  // there is nothing to do, and no lock is needed to know it.
  bool PairFinished(TArray* const* arrays, int count) const {
    for (int i = 0; i < count; ++i) {
      const TSlice& slice = arrays[i]->shape.slice;
      if (!Exists(EdbWorkingPath(opt_.root, type_, opt_.mtw, slice)) ||
          !FinalWhole(EdbFilePath(opt_.root, type_, Kind(), slice),
                      ArrayBytes(arrays[i]->shape, opt_.mtw)))
        return false;
    }
    return true;
  }

  // Under the pair's lock: what a process that died while writing the pair
  // left behind (temporary files, a final file cut short) goes, so that the
  // pair is made again.
  void RemoveLeftovers(TArray* const* arrays, int count) {
    std::error_code ec;
    for (int i = 0; i < count; ++i) {
      const TSlice& slice = arrays[i]->shape.slice;
      const fs::path work = EdbWorkingPath(opt_.root, type_, opt_.mtw, slice);
      const fs::path final_path = EdbFilePath(opt_.root, type_, Kind(), slice);
      for (const fs::path& p : {work, final_path}) {
        fs::path temp = p;
        temp += ".tmp";
        fs::remove(temp, ec);
      }
      if (Exists(final_path) && !FinalWhole(final_path, ArrayBytes(arrays[i]->shape, opt_.mtw))) {
        Note("Slice " + SliceText(slice) + ": " + final_path.string() +
             " is incomplete; making it again");
        fs::remove(final_path, ec);
      }
    }
  }

  // One slice pair: skip rules, resolve or load, count, clean, compress.
  bool Pair(const TSlice& s, std::uint64_t& resolved) {
    if (opt_.cancel && opt_.cancel->load()) return Fail("Cancelled");
    const TSlice sm = s.Mirror();
    const bool symmetric = s == sm;
    if (done_.contains(SliceSignature(s))) return true;  // the pair was handled as a mirror
    auto start = std::make_shared<TArray>();
    auto mirror = symmetric ? nullptr : std::make_shared<TArray>();
    if (!MakeSliceShape(*men_, s, start->shape) ||
        (mirror && !MakeSliceShape(*men_, sm, mirror->shape)))
      return true;  // no positions
    const auto t0 = Clock::now();
    TArray* arrays[2] = {start.get(), mirror.get()};
    const int count = symmetric ? 1 : 2;
    for (int i = 0; i < count; ++i) arrays[i]->mtw = opt_.mtw;
    done_.insert(SliceSignature(s));
    done_.insert(SliceSignature(sm));
    if (PairFinished(arrays, count)) return true;
    TFileLock lock;
    switch (LockPair(s, lock)) {
      case TLockOutcome::Taken:
        break;
      case TLockOutcome::Skip:
        ++stats_.skipped;
        return true;
      case TLockOutcome::Stop:
        return false;
    }
    RemoveLeftovers(arrays, count);
    bool work = true, final = true;
    for (int i = 0; i < count; ++i) {
      work = work && Exists(EdbWorkingPath(opt_.root, type_, opt_.mtw, arrays[i]->shape.slice));
      final = final && Exists(EdbFilePath(opt_.root, type_, Kind(), arrays[i]->shape.slice));
    }
    // 1. Skip rules.
    if ((work && !opt_.compress) || (!work && opt_.compress && !opt_.generate) || (work && final))
      return true;
    // 2.
    const std::uint64_t size = start->shape.size * static_cast<std::uint64_t>(count);
    Log(" Start " + SliceText(s) + "; Sz=" + std::to_string(size));
    // 3. Load the working arrays, or resolve and save them.
    if (work) {
      for (int i = 0; i < count && work; ++i) {
        std::string error;
        if (LoadWorkingFile(EdbWorkingPath(opt_.root, type_, opt_.mtw, arrays[i]->shape.slice),
                            ArrayBytes(arrays[i]->shape, opt_.mtw), arrays[i]->data, error))
          continue;
        // A working file that does not load is made again when generating.
        if (!opt_.generate) return Fail(error);
        Note(error + "; making slice " + SliceText(s) + " again");
        work = false;
        std::error_code ec;
        for (int j = 0; j < count; ++j)
          fs::remove(EdbWorkingPath(opt_.root, type_, opt_.mtw, arrays[j]->shape.slice), ec);
      }
    }
    if (!work) {
      auto t = Clock::now();
      for (int i = 0; i < count; ++i)
        arrays[i]->data.assign(ArrayBytes(arrays[i]->shape, opt_.mtw), 0);
      TResolveContext cx;
      cx.type = type_;
      cx.board = board_;
      cx.men = men_.get();
      cx.store = &store_;
      cx.mtw = opt_.mtw;
      cx.threads = std::clamp(opt_.threads, 1, 16);
      cx.queue_limit = opt_.queue_limit;
      cx.on_progress = opt_.on_progress;
      cx.cancel = opt_.cancel;
      TResolveStats rs;
      std::string error;
      if (!ResolvePair(cx, *start, mirror.get(), rs, error)) return Fail(error);
      if (rs.max_value > stats_.max_value) {
        stats_.max_value = rs.max_value;
        stats_.max_position = PositionText(rs.max_position);
      }
      stats_.runout += rs.runout;
      Log("    Cnt.=" + Secs(Since(t)));
      t = Clock::now();
      for (int i = 0; i < count; ++i) {
        if (!SaveWorkingFile(EdbWorkingPath(opt_.root, type_, opt_.mtw, arrays[i]->shape.slice),
                             arrays[i]->data, error))
          return Fail(error);
      }
      Log("    Save.=" + Secs(Since(t)));
    }
    // 4. Count, clean and compress.
    if (opt_.compress) {
      auto t = Clock::now();
      if (!opt_.skip_res_cnt) {
        resolved = 0;
        for (int i = 0; i < count; ++i) resolved += CountNonzero(*arrays[i]);
        stats_.resolved += resolved;
        Log("    Resolved=" + std::to_string(resolved) + ", " + Secs(Since(t)));
      }
      if (!final) {
        t = Clock::now();
        std::vector<std::uint8_t> cleaned[2];
        for (int i = 0; i < count; ++i) Clean(*arrays[i], cleaned[i]);
        Log("    Cleaning.=" + Secs(Since(t)));
        t = Clock::now();
        for (int i = 0; i < count; ++i) {
          std::string error;
          std::uint64_t bytes = 0;
          if (!Compress(*arrays[i], cleaned[i], bytes, error)) return Fail(error);
          stats_.file_bytes += bytes;
          std::vector<std::uint8_t>().swap(cleaned[i]);
        }
        Log("    Compressing.=" + Secs(Since(t)));
      }
    }
    // 5. Keep the arrays for the slices to come while memory allows.
    store_.Put(start);
    if (mirror) store_.Put(mirror);
    store_.ReleaseAbove(static_cast<std::uint64_t>(opt_.keep_mb) * 1048576ull);
    if (opt_.prober) EdbClearCache(*opt_.prober);
    Log(SliceText(s) + "=" + Hms(Since(t0)));
    // Counted once finished: a pair cut short by Cancel is made again by the
    // next run and counted there.
    ++stats_.pairs;
    stats_.positions += size;
    return true;
  }

  std::uint64_t CountNonzero(const TArray& a) const {
    std::uint64_t n = 0;
    if (a.mtw) {
      for (std::uint8_t v : a.data) n += v != 0;
    } else {
      for (std::uint8_t v : a.data)
        n += ((v & 3) != 0) + ((v & 12) != 0) + ((v & 48) != 0) + ((v & 192) != 0);
    }
    return n;
  }

  // Cleaning: a copy of the array with every position the prober never
  // asks for marked free (MTW 255, WDL 3): men sharing a square; MTW a side
  // to move that can capture; WDL either side able to capture.
  void Clean(const TArray& a, std::vector<std::uint8_t>& work) const {
    work = a.data;
    const TSliceShape& shape = a.shape;
    auto mark = [&](std::uint64_t index) {
      if (a.mtw)
        work[index] = 255;
      else
        work[index >> 2] |= static_cast<std::uint8_t>(3u << (2 * (index & 3)));
    };
    const std::uint64_t pairs = shape.cntW * shape.cntB, block = shape.KingBlock();
    for (std::uint64_t j = 0; j < pairs; ++j) {
      const bool valid =
          ForEachPositionOfPair(board_, shape, j, [&](const TBitBoard64& p, std::uint64_t index) {
            bool free = CanCaptureMasks(p, type_);
            if (!free && !a.mtw) free = CanCaptureMasks(Mirrored(p, board_.shift), type_);
            if (free) mark(index);
          });
      if (!valid)
        for (std::uint64_t i = j * block; i < (j + 1) * block; ++i) mark(i);
    }
  }

  // Compression: blocks of 2048 bytes, free entries filled, into the final file.
  bool Compress(const TArray& a, std::vector<std::uint8_t>& work, std::uint64_t& bytes,
                std::string& error) const {
    std::vector<std::int32_t> index;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> block;
    for (std::size_t at = 0; at < work.size(); at += kBlockBytes) {
      const std::size_t n = std::min<std::size_t>(kBlockBytes, work.size() - at);
      if (data.size() > static_cast<std::size_t>(INT32_MAX)) {
        error = "Slice too large: " + SliceFileName(a.shape.slice);
        return false;
      }
      index.push_back(static_cast<std::int32_t>(data.size()));
      if (a.mtw) {
        block.assign(work.begin() + static_cast<std::ptrdiff_t>(at),
                     work.begin() + static_cast<std::ptrdiff_t>(at + n));
        FillFreeMtw(block);
        std::vector<std::uint8_t> z;
        if (!DeflateBlock(block.data(), block.size(), z)) {
          error = "Cannot compress " + SliceFileName(a.shape.slice);
          return false;
        }
        data.insert(data.end(), z.begin(), z.end());
      } else {
        block.resize(4 * n);
        for (std::size_t i = 0; i < 4 * n; ++i) block[i] = (work[at + i / 4] >> (2 * (i % 4))) & 3;
        FillFreeWdl(block);
        const auto coded = EncodeWdlBlock(block.data(), block.size());
        data.insert(data.end(), coded.begin(), coded.end());
      }
    }
    const fs::path path = EdbFilePath(opt_.root, type_, Kind(), a.shape.slice);
    if (!WriteEdbFile(path, index, data, &error)) return false;
    bytes = 16 + 4 * index.size() + data.size();
    return true;
  }

  const TEdbGenOptions& opt_;
  std::uint8_t type_;
  TEdbBoard board_;
  std::shared_ptr<const TMenTable> men_;
  TEdbGenResult result_;
  TEdbGenStats stats_;
  std::ofstream log_;
  std::unordered_set<std::int32_t> done_;
  std::unordered_set<std::int32_t> advanced_pairs_;
  std::uint64_t planned_ = 0, advanced_ = 0;
  TArrayStore store_;
};

}  // namespace

std::vector<TSlice> EdbPartOrder(std::uint8_t type, int w, int b) {
  std::vector<TSlice> order;
  const TEdbBoard board = EdbBoardOf(type);
  if (board.squares == 0) return order;
  if (w < b) std::swap(w, b);
  if (w > board.max_side || b < 1) return order;
  std::unordered_set<std::int32_t> seen;
  ForEachSliceOfGroup(
      board, w + b, w,
      [&](const TSlice& s) {
        if (!seen.contains(SliceSignature(s))) order.push_back(s);
        seen.insert(SliceSignature(s));
        seen.insert(SliceSignature(s.Mirror()));
        return true;
      },
      [](int, int) { return true; });
  return order;
}

std::vector<TEdbPlanPart> EdbGenerationPlan(std::uint8_t type, int max_pieces) {
  std::vector<TEdbPlanPart> plan;
  for (int t = 2; t <= max_pieces; ++t)
    for (int a = (t + 1) / 2; a <= t - 1; ++a) {
      auto slices = EdbPartOrder(type, a, t - a);
      if (!slices.empty()) plan.push_back({t, a, t - a, std::move(slices)});
    }
  return plan;
}

std::vector<TSlice> EdbGenerationOrder(std::uint8_t type, int min_pieces, int max_pieces) {
  std::vector<TSlice> order;
  for (int t = std::max(2, min_pieces); t <= max_pieces; ++t)
    for (int a = (t + 1) / 2; a <= t - 1; ++a) {
      const auto part = EdbPartOrder(type, a, t - a);
      order.insert(order.end(), part.begin(), part.end());
    }
  return order;
}

namespace {

// Runs a generation; an exception (memory running out) ends it with a message.
template <typename F>
TEdbGenResult Guarded(const TEdbGenOptions& options, F&& body) {
  try {
    TGenerator gen(options);
    if (gen.Ok()) {
      try {
        body(gen);
      } catch (const std::exception& e) {
        gen.Fail(std::string("Generation failed: ") + e.what());
      }
    }
    return gen.Finish();
  } catch (const std::exception& e) {
    TEdbGenResult r;
    r.ok = false;
    r.message = std::string("Generation failed: ") + e.what();
    return r;
  }
}

}  // namespace

TEdbGenResult EdbGenerateAll(const TEdbGenOptions& options, int max_pieces) {
  return Guarded(options, [&](TGenerator& gen) {
    gen.Plan(EdbGenerationOrder(options.type, 2, max_pieces));
    for (int t = 2; t <= max_pieces; ++t) {
      const auto t0 = Clock::now();
      gen.Log("EDB=" + std::to_string(t));
      std::vector<int> as;
      for (int a = (t + 1) / 2; a <= t - 1; ++a) as.push_back(a);
      std::uint64_t sum = 0;
      if (!gen.Total(t, as, sum)) return;
      gen.Totals(sum, Since(t0));
    }
  });
}

TEdbGenResult EdbGeneratePart(const TEdbGenOptions& options, int w, int b) {
  return Guarded(options, [&](TGenerator& gen) {
    gen.Plan(EdbPartOrder(options.type, w, b));
    if (w < b) std::swap(w, b);
    const auto t0 = Clock::now();
    std::uint64_t sum = 0;
    if (b >= 1 && gen.Total(w + b, {w}, sum)) gen.Totals(sum, Since(t0));
  });
}

TEdbGenResult EdbGenerateSlices(const TEdbGenOptions& options, const std::vector<TSlice>& slices) {
  return Guarded(options, [&](TGenerator& gen) {
    gen.Plan(slices);
    gen.Slices(slices);
  });
}

}  // namespace kelvra
