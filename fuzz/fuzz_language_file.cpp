// Language files: any bytes are read line by line; the canonical file
// written for the table reads back to the same table.

#include <cstdlib>

#include "app/language.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  fuzz::TempFile file("Fuzz.txt", fuzz::AsText(data, size));
  TLanguageTable table;
  const std::string folder = file.path().substr(0, file.path().rfind('/'));
  const TLanguageReadStatus status = ReadLanguage(folder, "Fuzz", table);
  if (!status.found) std::abort();
  if (!status.ok()) return 0;
  const std::string text = LanguageFileText(table);
  TLanguageTable again;
  ApplyLanguageText(text, again);
  for (int n = 1; n <= kLanguageEntries; ++n) {
    const std::string& expected =
        table.Text(n).empty() ? std::string(TLanguageTable::Default(n)) : table.Text(n);
    if (again.Text(n) != expected) std::abort();
  }
  if (LanguageFileText(again) != text) std::abort();
  return 0;
}
