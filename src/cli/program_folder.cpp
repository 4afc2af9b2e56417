#include "cli/program_folder.h"

#include "app/program_folder.h"

namespace kelvra::cli {

std::filesystem::path ProgramFolder(const std::string& home) {
  return ResolveProgramFolder(home, KELVRA_SOURCE_DATA_DIR, false);
}

std::filesystem::path ShippedFolder() {
  return ShippedDataFolder(KELVRA_SOURCE_DATA_DIR);
}

}  // namespace kelvra::cli
