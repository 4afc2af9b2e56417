#include "db/pdn_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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

}  // namespace

TImportResult ImportPDNDatabase(const std::string& pdn_path, TKelvraDB& db,
                                std::uint8_t default_type, const TProgress& progress,
                                const NotationOptions& options) {
  TImportResult result;
  TPdnReader reader(pdn_path);
  if (!reader.IsOpen()) return result;
  result.opened = true;
  TPdnGameText text;
  TGame game;
  const bool was_batch = db.Batch();
  const int start_size = db.Size();
  db.SetBatch(true);
  while (reader.NextGame(text)) {
    if (!ReadPDNGame(text, default_type, game, options)) ++result.unreadable;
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
  if (TDbStatus s = db.SaveNames(); !s) {
    result.write_failed = true;
    if (result.error.empty()) result.error = s.detail();
  }
  return result;
}

TNewDatabaseStatus ImportPDNAsNewDatabase(const std::string& pdn_path, const std::string& base,
                                          std::uint8_t default_type, bool replace,
                                          TImportResult& result, const TProgress& progress,
                                          const NotationOptions& options) {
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
  result = ImportPDNDatabase(pdn_path, db, default_type, progress, options);
  const bool saved = db.Close().ok();
  if (!result.opened) {
    RemoveDatabaseFiles(temp);
    return TNewDatabaseStatus::kCannotRead;
  }
  if (result.write_failed || !saved) {
    RemoveDatabaseFiles(temp);
    return TNewDatabaseStatus::kWriteFailed;
  }
  for (const char* ext : {".ksd", ".ksn", ".ksm"}) {
    fs::rename(temp + ext, base + ext, ec);
    if (ec) return TNewDatabaseStatus::kWriteFailed;
  }
  return TNewDatabaseStatus::kDone;
}

TExportResult ExportPDNGames(TKelvraDB& db, const std::vector<int>& games,
                             const std::string& out_path, bool overwrite,
                             const TPdnOptions& options, const TProgress& progress) {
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
  int written = 0;
  for (std::size_t i = 0; i < games.size() && status; ++i) {
    if (!db.ReadGame(games[i], false, game)) {
      ++result.unreadable;
      continue;
    }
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
