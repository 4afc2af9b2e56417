/*
 * Keeps the learning store: one LearnTable holding the knowledge of one game type, loaded from and
 * written to files of 32-byte little-endian records. LoadLearning sizes and re-creates the table
 * from the base file, the import files and the export file, merges the imports into the base, then
 * loads the export. Base and import records get mark 0 and export records mark 255, and only
 * marked records go back into the export. LearnStore adds search results under store_mutex_ and
 * calls Grow once the table passes half full; Grow writes the export, doubles the table with
 * Regrow and reloads both files. type_ is 0 while no type is loaded, which blocks learning and
 * export writes for a partial table.
 */
#include "engine/learn.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "io/file.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

// Size of one file record, equal to sizeof(THashRec64).
constexpr std::size_t kRecordSize = 32;
// Smallest learning table: 32768 slots of 32 bytes, 1 MB.
constexpr std::int32_t kMinLearnSlots = 32768;

// Walks from the last byte down, so p[0] ends least significant: bytes {0x34, 0x12} give 0x1234.
// Files read the same on any host byte order.
std::uint64_t GetLE(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Inverse of GetLE: emits the low byte of v first, then shifts.
void PutLE(unsigned char* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// Layout: w, b, k at offsets 0, 8 and 16, bounds as two's-complement 16-bit values at 24 and 26,
// then the four single bytes. The stored value 0xFFFE decodes to a bound of -2.
THashRec64 DecodeRecord(const unsigned char* p) {
  THashRec64 r;
  r.pos.w = GetLE(p, 8);
  r.pos.b = GetLE(p + 8, 8);
  r.pos.k = GetLE(p + 16, 8);
  r.minval = static_cast<std::int16_t>(static_cast<std::uint16_t>(GetLE(p + 24, 2)));
  r.maxval = static_cast<std::int16_t>(static_cast<std::uint16_t>(GetLE(p + 26, 2)));
  r.depth = p[28];
  r.bestmove = p[29];
  r.bestmove2 = p[30];
  r.used = p[31];
  return r;
}

void EncodeRecord(const THashRec64& r, unsigned char* p) {
  PutLE(p, r.pos.w, 8);
  PutLE(p + 8, r.pos.b, 8);
  PutLE(p + 16, r.pos.k, 8);
  PutLE(p + 24, static_cast<std::uint16_t>(r.minval), 2);
  PutLE(p + 26, static_cast<std::uint16_t>(r.maxval), 2);
  p[28] = r.depth;
  p[29] = r.bestmove;
  p[30] = r.bestmove2;
  p[31] = r.used;
}

// Errors are taken as codes, so a missing or unreadable path yields false here and size 0 below.
bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::uint64_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Case-folds byte by byte; the cast to unsigned char keeps bytes above 127 valid arguments for
// std::tolower.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Entries of a folder, sorted by name, without names starting with ".".
std::vector<fs::path> ListFolder(const fs::path& folder, bool directories) {
  std::vector<fs::path> out;
  std::error_code ec;
  // An unreadable or missing folder ends the loop quietly, giving the entries read so far or none.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code type_ec;
    if (directories ? it->is_directory(type_ec) : it->is_regular_file(type_ec))
      out.push_back(it->path());
  }
  // Sorting fixes the load order. At equal depth the record loaded first keeps its slot, so order
  // decides ties.
  std::sort(out.begin(), out.end());
  return out;
}

// Import files of a type: <import>/<TypeName>*.lrn and the same in every
// direct sub-folder, names compared without case.
std::vector<fs::path> FindImports(const fs::path& import, std::string_view type_name) {
  // The import folder itself is searched first, then each sub-folder in name order.
  std::vector<fs::path> folders{import};
  for (auto& sub : ListFolder(import, true)) folders.push_back(std::move(sub));
  std::vector<fs::path> files;
  for (const auto& folder : folders)
    for (auto& file : ListFolder(folder, false)) {
      const std::string name = file.filename().string();
      if (StartsWithNoCase(name, type_name) && EndsWithNoCase(name, ".lrn"))
        files.push_back(std::move(file));
    }
  return files;
}

}  // namespace

THashRec64 DecodeLearnRecord(const unsigned char* bytes) {
  return DecodeRecord(bytes);
}

// Doubles from 32768 slots until the table is at least twice the file bytes, so loaded records
// fill at most half of it. For 6291456 bytes the target is 12582912 bytes, first met at 524288
// slots (16 MB). Growth also stops at kMaxHashSlots.
std::int32_t LearnSlotsForBytes(std::uint64_t bytes) {
  std::uint64_t slots = kMinLearnSlots;
  while (slots * kRecordSize < 2 * bytes && slots < static_cast<std::uint64_t>(kMaxHashSlots))
    slots *= 2;
  return static_cast<std::int32_t>(slots);
}

// e equal to -32000 is always accepted. Otherwise e must pass a stored bound by more than 50 on
// that bound's side: maxval 20 and e 80 give 80 > 70 with 20 < 100, so the result is learnt.
bool WorthLearning(const THashRec64& r, int e) {
  return e == -32000 || (e > r.maxval + 50 && r.maxval < 100) ||
         (e < r.minval - 50 && r.minval > -100);
}

// The table starts at the minimum size with linear probing; seed goes to the key generator.
TLearnStore::TLearnStore(fs::path learn_folder, TLogSink log, std::uint64_t seed)
    : LearnTable(kMinLearnSlots, false, seed),
      learn_(std::move(learn_folder)),
      log_(std::move(log)) {}

fs::path TLearnStore::BasePath(std::uint8_t type) const {
  return learn_ / (std::string(GameTypeName[type]) + ".lrn");
}

fs::path TLearnStore::ExportPath(std::uint8_t type) const {
  return learn_ / "Export" / (std::string(GameTypeName[type]) + ".lrn");
}

fs::path TLearnStore::ImportFolder() const {
  return learn_ / "Import";
}

void TLearnStore::Log(std::string_view line) const {
  if (log_) log_(line);
}

// Returns false for an invalid type or when memory runs out; in the latter case the table is
// emptied and type_ stays 0, so LearnStore takes nothing.
bool TLearnStore::LoadLearning(std::uint8_t type) {
  if (!IsValidGameType(type)) return false;
  const std::string_view name = GameTypeName[type];
  Log("LoadHashBase " + std::string(name));

  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
  const fs::path base = BasePath(type);
  if (IsFile(base)) files.push_back(base);
  const std::vector<fs::path> imports = FindImports(ImportFolder(), name);
  files.insert(files.end(), imports.begin(), imports.end());
  // The export file is counted too, so the table has room for everything that will be loaded.
  for (const auto& f : files) bytes += SizeOf(f);
  const fs::path export_path = ExportPath(type);
  if (IsFile(export_path)) {
    Log(" " + export_path.string());
    bytes += SizeOf(export_path);
  }

  const std::int32_t slots = LearnSlotsForBytes(bytes);
  Log(" Size=" + std::to_string(bytes / 1048576) + "MB ,hashsize=" + std::to_string(slots));
  // Until the files are loaded the table belongs to no type, so nothing can
  // write a partial table over this type's export file.
  type_ = 0;
  // Recreate frees the old storage at once, so no other thread may use LearnTable while this runs.
  if (!LearnTable.Recreate(slots)) {
    Log(" Not enough memory for the learning table");
    HashClear(LearnTable);
    return false;
  }
  type_ = type;

  // Base and import records load with mark 0, so they are never written to the export.
  for (const auto& f : files) LoadLearnFile(f, true);
  if (!imports.empty()) {
    // The merged base replaces the old one in a single rename; only then are
    // the imports removed, so a failed write loses nothing and the imports
    // are merged again next time.
    if (WriteLearnFile(base, true)) {
      for (const auto& f : imports) {
        std::error_code ec;
        fs::remove(f, ec);
      }
    }
  }
  // Loaded last, with mark 255: its records count as learnt and return to the export on the next
  // write. A missing export only makes the call return false.
  LoadLearnFile(export_path, false);
  return true;
}

// Each record goes to its home slot only, with no probing. It fills a free slot or replaces an
// occupant of smaller depth, even a different position; at equal depth the first one stays. The
// slot lock keeps each read-compare-write whole.
bool TLearnStore::LoadLearnFile(const fs::path& path, bool import) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const THash::TView view = LearnTable.View();
  std::int64_t records = 0, updates = 0, added = 0;
  std::vector<unsigned char> buffer(kRecordSize * 4096);
  std::size_t tail = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    // Chunks hold whole records, so only the final short read can end inside a record; its
    // leftover bytes are dropped and reported.
    const auto got = static_cast<std::size_t>(in.gcount());
    const std::size_t whole = got / kRecordSize * kRecordSize;
    tail = got - whole;
    for (std::size_t at = 0; at < whole; at += kRecordSize) {
      THashRec64 r = DecodeRecord(buffer.data() + at);
      ++records;
      // A record without white pieces would read as a free slot and could
      // free an occupied one, cutting probe chains: skip it.
      if (r.pos.w == 0) continue;
      r.used = import ? 0 : 255;
      auto lock = view.Lock(view.Index(r.pos));
      const THashRec64& slot = lock.Current();
      if (slot.pos.w == 0) {
        ++added;
        LearnTable.AddCurSize(1);
        lock.Write(r);
      } else if (slot.depth < r.depth) {
        ++updates;
        lock.Write(r);
      }
    }
  }
  if (tail != 0)
    Log(" Ignored " + std::to_string(tail) + " bytes after the last whole record of " +
        path.string());
  // tot comes from scanning every slot, not from CurSize.
  std::int64_t occupied = 0;
  for (std::uint32_t i = 0; i <= view.Mask(); ++i)
    if (view.Read(i).pos.w != 0) ++occupied;
  Log(" Loaded " + path.string() + ", sz=" + std::to_string(records) +
      ", upd=" + std::to_string(updates) + ", new=" + std::to_string(added) +
      ", tot=" + std::to_string(occupied));
  return true;
}

// Returns the number of records written, or nullopt on failure. With all false only marked records
// (used != 0) are written. Directory creation errors are ignored here and show up when opening.
std::optional<std::int64_t> TLearnStore::WriteLearnFile(const fs::path& path, bool all) {
  const std::string prefix = " WriteHash:" + path.string();
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  io::AtomicWriter out;
  io::Status status = out.Open(path);
  if (!status) {
    Log(prefix + " , cannot be written");
    Log(" " + status.Message());
    return std::nullopt;
  }
  const THash::TView view = LearnTable.View();
  std::vector<unsigned char> buffer;
  buffer.reserve(kRecordSize * 4096);
  std::int64_t saved = 0;
  // The scan stops at the first failed write.
  for (std::uint32_t i = 0; i <= view.Mask() && status; ++i) {
    const THashRec64 r = view.Read(i);
    if (r.pos.w == 0 || !(all || r.used != 0)) continue;
    buffer.resize(buffer.size() + kRecordSize);
    EncodeRecord(r, buffer.data() + buffer.size() - kRecordSize);
    ++saved;
    // The buffer is flushed whenever it reaches its reserved 4096 records; resizing within
    // capacity keeps that capacity, so the check stays exact.
    if (buffer.size() == buffer.capacity()) {
      status = out.Write(buffer.data(), buffer.size());
      buffer.clear();
    }
  }
  if (status) status = out.Write(buffer.data(), buffer.size());
  if (status) status = out.Commit();
  if (!status) {
    Log(prefix + " , cannot be written");
    Log(" " + status.Message());
    return std::nullopt;
  }
  Log(prefix + (all ? " , imported, saved=" : " , not imported, saved=") + std::to_string(saved));
  return saved;
}

// The order of the gates matters: self-teaching on, a record that is not a free slot, and a loaded
// type. store_mutex_ serialises learners, so the half-full checks, AddCurSize and Grow see one
// learner at a time.
void TLearnStore::LearnStore(THashRec64 r, int e) {
  if (!SelfTeaching.load(std::memory_order_relaxed) || r.pos.w == 0 || type_ == 0) return;
  const std::lock_guard guard(store_mutex_);
  const THash::TView view = LearnTable.View();
  THashRec64 seen;
  const std::uint32_t i = view.Find(r.pos, &seen);
  // Learnt entries are never overwritten by the search; a new entry needs a
  // free slot and a result worth learning.
  if (seen.pos.w != 0 || !WorthLearning(r, e)) return;
  // Only after a growth that failed is the table already above half full:
  // then it takes nothing more, so probes always meet a free slot.
  if (std::int64_t{LearnTable.CurSize()} * 2 > view.MaxSize()) return;
  r.used = 255;
  {
    auto lock = view.Lock(i);
    // Find read the slot without the lock, so it is checked again while holding it.
    if (lock.Current().pos.w != 0) return;
    lock.Write(r);
  }
  LearnTable.AddCurSize(1);
  // x 100 / 50 is x 2: with 32768 slots, the 16385th entry gives 32770 > 32768 and triggers Grow.
  if (std::int64_t{LearnTable.CurSize()} * 100 / 50 > view.MaxSize()) Grow();
}

// Runs under the caller's store_mutex_. Regrow keeps the old storage readable for probing threads
// until ReleaseRetired. If Regrow fails, the table stays above half full and LearnStore stops
// adding.
void TLearnStore::Grow() {
  Log("Increate LearnHashSize");
  const fs::path export_path = ExportPath(type_);
  // Growing rebuilds the table from the files; without a written export
  // file it would lose what was learnt, so the table stays as it is.
  if (!WriteLearnFile(export_path, false)) return;
  // At the largest slot count the export is still written, but the table does not grow.
  if (LearnTable.MaxSize() >= kMaxHashSlots) return;
  const std::int32_t slots = LearnTable.MaxSize() * 2;
  Log(" IncLearnHashSize=" + std::to_string(slots));
  if (!LearnTable.Regrow(slots)) {
    Log(" Not enough memory for the learning table");
    return;
  }
  // Rebuilds the doubled table from the base (mark 0) and then the export just written (mark 255).
  LoadLearnFile(BasePath(type_), true);
  LoadLearnFile(export_path, false);
}

// Only a table holding the old type writes its export; the new type is then loaded, re-creating
// the table.
void TLearnStore::SwitchLearning(std::uint8_t old_type, std::uint8_t new_type) {
  if (old_type == new_type) return;
  // Only a table that holds the old type's knowledge may replace its export.
  if (type_ == old_type && IsValidGameType(old_type)) WriteLearnFile(ExportPath(old_type), false);
  LoadLearning(new_type);
}

// Returns nullopt when type_ is not a valid game type.
std::optional<std::int64_t> TLearnStore::WriteExport() {
  if (!IsValidGameType(type_)) return std::nullopt;
  return WriteLearnFile(ExportPath(type_), false);
}

// filled is the CurSize counter, while counted comes from scanning the slots, so the two can
// differ. by_pieces is indexed by the number of set bits in w | b.
TLearnStats LearnStats(const TLearnStore& store) {
  TLearnStats stats;
  const THash::TView view = store.LearnTable.View();
  stats.size = view.MaxSize();
  stats.filled = store.LearnTable.CurSize();
  for (std::int64_t i = 0; i < stats.size; ++i) {
    const THashRec64 r = view.Read(static_cast<std::uint32_t>(i));
    if (r.pos.w == 0) continue;
    ++stats.counted;
    if (r.used == 255) ++stats.taken;
    ++stats.by_pieces[static_cast<std::size_t>(__builtin_popcountll(r.pos.w | r.pos.b))];
    ++stats.by_depth[r.depth];
  }
  return stats;
}

}  // namespace kelvra
