#include "app/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kelvra {

namespace fs = std::filesystem;

fs::path ShippedDataFolder(const fs::path& source_data) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path dir = exe.parent_path();
    if (fs::is_directory(dir / "EvalFunc", ec)) return dir;
    const fs::path installed = dir.parent_path() / "share" / "kelvra";
    if (fs::is_directory(installed / "EvalFunc", ec)) return installed;
  }
  return source_data;
}

fs::path UserDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "kelvra";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "kelvra";
}

bool MayWriteInto(const fs::path& folder, const fs::path& source_data) {
  std::error_code ec;
  if (fs::equivalent(folder, source_data, ec)) return false;
  if (fs::exists(folder / "CMakeFiles", ec) || fs::exists(folder / "CMakeCache.txt", ec))
    return false;
  return ::access(folder.c_str(), W_OK) == 0;
}

void SeedProgramFolder(const fs::path& folder, const fs::path& shipped) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (fs::equivalent(folder, shipped, ec)) return;
  for (const char* sub : {"EvalFunc", "Weights", "Pics", "Docs", "Languages", "Books", "Ballots"}) {
    if (!fs::is_directory(shipped / sub, ec)) continue;
    fs::copy(shipped / sub, folder / sub,
             fs::copy_options::recursive | fs::copy_options::update_existing, ec);
  }
  for (const char* sub : {"Learn", "Learn/Import", "Learn/Export", "Bases"})
    fs::create_directories(folder / sub, ec);
}

fs::path ResolveProgramFolder(const std::string& home, const fs::path& source_data,
                              bool seed_home) {
  fs::path folder = home;
  if (folder.empty())
    if (const char* env = std::getenv("KELVRA_HOME"); env && *env) folder = env;
  const fs::path shipped = ShippedDataFolder(source_data);
  if (!folder.empty()) {
    if (seed_home) SeedProgramFolder(folder, shipped);
    return folder;
  }
  if (MayWriteInto(shipped, source_data)) return shipped;
  folder = UserDataFolder();
  SeedProgramFolder(folder, shipped);
  return folder;
}

}  // namespace kelvra
