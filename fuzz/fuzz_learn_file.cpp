// Learning files: any bytes load into the table (whole 32-byte records, the
// tail ignored) without reading past them, and the table can be written.

#include <filesystem>

#include "engine/learn.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  static TLearnStore* store = [] {
    const auto folder = std::filesystem::temp_directory_path() / "kelvra-fuzz-learn";
    std::filesystem::create_directories(folder);
    auto* s = new TLearnStore(folder, {}, 1);
    s->LoadLearning(kRussian);
    return s;
  }();
  if (size == 0) return 0;
  fuzz::TempFile file("input.lrn", fuzz::AsText(data + 1, size - 1));
  store->LoadLearnFile(file.path(), (data[0] & 1) != 0);
  fuzz::TempFile out("output.lrn", "");
  store->WriteLearnFile(out.path(), (data[0] & 2) != 0);
  return 0;
}
