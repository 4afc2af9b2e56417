#include "db/pdn_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "io/file.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

constexpr int kProgressEvery = 100;

void RemoveDatabaseFiles(const std::string& base) {
  std::error_code ec;
  for (const char* ext : {".ksd", ".ksn", ".ksm"}) fs::remove(base + ext, ec);
}

bool HasGameTypeTag(const TPdnGameText& text) {
  for (const std::string& tag : text.tags) {
    const std::string lowered = LowerCp1251(std::string_view(tag).substr(0, 10));
    if (lowered.rfind("[gametype", 0) == 0) return true;
  }
  return false;
}

constexpr const char* kCodePageExtension = ".kcp";

}  // namespace

std::string DatabaseCodePage(const std::string& base) {
  std::FILE* in = std::fopen((base + kCodePageExtension).c_str(), "rb");
  if (!in) return kDefaultCodePage;
  char text[32] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  std::string_view value(text, n);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
    value.remove_suffix(1);
  const std::string name = CodePageName(value);
  return name.empty() ? kDefaultCodePage : name;
}

bool SetDatabaseCodePage(const std::string& base, const std::string& code_page) {
  const std::string path = base + kCodePageExtension;
  std::error_code ec;
  if (CodePageName(code_page) == kDefaultCodePage) {
    fs::remove(path, ec);
    return !ec;
  }
  const std::string temp = path + ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return false;
  const std::string text = CodePageName(code_page) + "\r\n";
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  ok &= std::fclose(out) == 0;
  if (ok) fs::rename(temp, path, ec);
  if (!ok || ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::string UnreadLine(int number, const TGame& game, const TPdnStop& stop) {
  return "game " + std::to_string(number) + ", " + game.WhiteName + " - " + game.BlackName + ": " +
         DescribeStop(game, stop);
}

TImportResult ImportPDNDatabase(const std::string& pdn_path, TKelvraDB& db,
                                std::uint8_t default_type, const TProgress& progress,
                                const NotationOptions& options, const TUnreadReport& report,
                                const std::string& code_page) {
  TImportResult result;
  TPdnReader reader(pdn_path, code_page.c_str());
  if (!reader.IsOpen()) return result;
  result.opened = true;
  TPdnGameText text;
  TGame game;
  const bool was_batch = db.Batch();
  const int start_size = db.Size();
  db.SetBatch(true);
  TPdnStop stop;
  int number = 0;
  while (reader.NextGame(text)) {
    ++number;
    if (!ReadPDNGame(text, default_type, game, options, &stop)) {
      ++result.unreadable;
      if (!HasGameTypeTag(text)) ++result.untyped_unreadable;
      if (report) report(number, game, stop);
    }
    if (TDbStatus s = db.WriteGame(game, 0, false); !s) {
      result.write_failed = true;
      result.error = s.detail();
      break;
    }
    ++result.games;
    if (progress && result.games % kProgressEvery == 0 &&
        !progress(reader.BytesRead(), reader.FileSize(), result.games)) {
      result.cancelled = true;
      break;
    }
  }
  if (TDbStatus s = db.FlushAppends(); !s) {
    result.write_failed = true;
    if (result.error.empty()) result.error = s.detail();
  }
  // Games of a batch that could not be written are not in the database.
  result.games = db.Size() - start_size;
  db.SetBatch(was_batch);
  result.replaced = reader.Replaced();
  result.transliterated = reader.Transliterated();
  result.changed_values.assign(reader.ChangedValues().begin(), reader.ChangedValues().end());
  if (TDbStatus s = db.SaveNames(); !s) {
    result.write_failed = true;
    if (result.error.empty()) result.error = s.detail();
  }
  return result;
}

TNewDatabaseStatus ImportPDNAsNewDatabase(const std::string& pdn_path, const std::string& base,
                                          std::uint8_t default_type, bool replace,
                                          TImportResult& result, const TProgress& progress,
                                          const NotationOptions& options,
                                          const TUnreadReport& report,
                                          const std::string& code_page) {
  std::error_code ec;
  bool exists = false;
  for (const char* ext : {".ksd", ".ksn", ".ksm"}) exists |= fs::exists(base + ext, ec);
  if (exists && !replace) return TNewDatabaseStatus::kExists;
  if (!fs::is_regular_file(pdn_path, ec)) return TNewDatabaseStatus::kCannotRead;

  const std::string temp = base + "-importing";
  TKelvraDB db;
  if (!db.Create(temp + ".ksd")) {
    RemoveDatabaseFiles(temp);
    return TNewDatabaseStatus::kCannotCreate;
  }
  result = ImportPDNDatabase(pdn_path, db, default_type, progress, options, report, code_page);
  const bool saved = db.Close().ok();
  if (!result.opened) {
    RemoveDatabaseFiles(temp);
    return TNewDatabaseStatus::kCannotRead;
  }
  if (result.write_failed || !saved) {
    RemoveDatabaseFiles(temp);
    return TNewDatabaseStatus::kWriteFailed;
  }
  // A cancelled import is incomplete: it must not take the old database's place.
  if (result.cancelled) {
    RemoveDatabaseFiles(temp);
    return TNewDatabaseStatus::kCancelled;
  }
  for (const char* ext : {".ksd", ".ksn", ".ksm"}) {
    fs::rename(temp + ext, base + ext, ec);
    if (ec) return TNewDatabaseStatus::kWriteFailed;
  }
  if (!SetDatabaseCodePage(base, code_page)) return TNewDatabaseStatus::kWriteFailed;
  return TNewDatabaseStatus::kDone;
}

TExportResult ExportPDNGames(TKelvraDB& db, const std::vector<int>& games,
                             const std::string& out_path, bool overwrite,
                             const TPdnOptions& options, const TProgress& progress,
                             const std::string& utf8_from) {
  TExportResult result;
  std::error_code ec;
  const bool append = !overwrite && fs::exists(out_path, ec);
  // A new file goes through a temporary file; appended games go to the end
  // of the old file, which is cut back to its old size when a write fails.
  io::AtomicWriter fresh;
  io::UniqueFd old;
  std::int64_t old_size = 0, at = 0;
  io::Status status = append ? io::OpenFile(out_path, O_WRONLY, old) : fresh.Open(out_path);
  if (status && append) status = io::FileSize(old.Get(), old_size, out_path);
  at = old_size;
  std::string pending;
  auto flush = [&] {
    if (!status || pending.empty()) return;
    status = append ? io::WriteAt(old.Get(), pending.data(), pending.size(), at, out_path)
                    : fresh.Write(pending);
    at += static_cast<std::int64_t>(pending.size());
    pending.clear();
  };
  TGame game;
  std::unique_ptr<TCodePageConverter> to_utf8;
  if (!utf8_from.empty()) to_utf8 = std::make_unique<TCodePageConverter>(utf8_from.c_str());
  int written = 0;
  for (std::size_t i = 0; i < games.size() && status; ++i) {
    if (!db.ReadGame(games[i], false, game)) {
      ++result.unreadable;
      continue;
    }
    if (to_utf8)
      pending += to_utf8->ToUtf8(ExportGamePDN(game, options));
    else
      pending += ExportGamePDN(game, options);
    ++written;
    if (pending.size() >= (1 << 16)) flush();
    if (progress && (i + 1) % kProgressEvery == 0 && !progress(i + 1, games.size(), written)) break;
  }
  flush();
  if (append) {
    if (status) status = io::SyncFd(old.Get(), out_path);
    if (!status && old.IsOpen()) {
      const int cut = ::ftruncate(old.Get(), old_size);
      static_cast<void>(cut);  // the error above is the one to report
    }
  } else if (status) {
    status = fresh.Commit();
  }
  result.ok = status.ok();
  result.games = result.ok ? written : 0;
  result.error = status.Message();
  return result;
}

}  // namespace kelvra
