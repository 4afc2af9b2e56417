// FEN values: reading never fails on any text, and whatever the strict check
// accepts reads back the same after writing.

#include <cstdlib>

#include "fuzz_util.h"
#include "game/fen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  if (size == 0) return 0;
  const auto type = static_cast<std::uint8_t>(data[0] % kGameTypeCount + 1);
  const std::string_view text = fuzz::AsText(data + 1, size - 1);
  const FenPosition parsed = ParseFEN(text, type);
  if (!CheckFEN(FenValue(text), type)) {
    const std::string written = WriteFEN(parsed.board, parsed.black_to_move, type);
    const FenPosition again = ParseFEN(written, type);
    if (!(again.board == parsed.board) || again.black_to_move != parsed.black_to_move) std::abort();
  }
  return 0;
}
