// The three files of a database made from the input (index, names, main file
// split at the first two 0xFE 0xFF markers): opening and reading every game
// never crashes, whatever the files hold.

#include "db/database.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  std::string_view rest = fuzz::AsText(data, size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    const auto at = rest.find("\xFE\xFF");
    parts[i] = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 2);
  }
  parts[2] = rest;
  fuzz::TempFile idx("db.ksd", parts[0]);
  fuzz::TempFile names("db.ksn", parts[1]);
  fuzz::TempFile main_file("db.ksm", parts[2]);
  TKelvraDB db;
  // Damaged files are reported as statuses: any result but a crash will do.
  if (db.Open(idx.path(), false)) {
    for (int n = 1; n <= db.Size() && n <= 64; ++n) {
      TGame game;
      static_cast<void>(db.ReadGame(n, false, game));
    }
  }
  db.Close();
  return 0;
}
