#include "cli/program_folder.h"

#include <cstdlib>
#include <system_error>

namespace kelvra::cli {

std::filesystem::path ProgramFolder(const std::string& home) {
  namespace fs = std::filesystem;
  if (!home.empty()) return home;
  if (const char* env = std::getenv("KELVRA_HOME"); env && *env) return env;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::is_directory(exe.parent_path() / "EvalFunc", ec)) return exe.parent_path();
  return KELVRA_SOURCE_DATA_DIR;
}

}  // namespace kelvra::cli
