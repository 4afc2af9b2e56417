// The plain-text game list converter on any text.

#include "fuzz_util.h"
#include "game/pdn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  fuzz::TempFile file("games.txt", fuzz::AsText(data, size));
  ConvertTextToPDN(file.path());
  std::remove((file.path() + ".pdn").c_str());
  return 0;
}
