// A whole PDN file read game by game, with the reader's line and size limits
// and the code page conversion of UTF-8 files.

#include "fuzz_util.h"
#include "game/pdn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  fuzz::TempFile file("input.pdn", fuzz::AsText(data, size));
  TPdnReader reader(file.path());
  TPdnGameText text;
  int games = 0;
  while (reader.NextGame(text) && games++ < 64) {
    TGame game;
    ReadPDNGame(text, kRussian, game);
  }
  return 0;
}
