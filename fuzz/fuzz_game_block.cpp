// Game blocks of the database main file, current and old versions: decoding
// rejects or reads any bytes without reading past them, and a decoded tree
// can be checked and pruned safely.

#include "db/database.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  if (size == 0) return 0;
  const int version = 20 + data[0] % 11;  // 20..30
  TGame game;
  // A decoded tree may hold any moves; checking it (and cutting illegal
  // subtrees) must still be safe.
  if (DecodeGameBlock(data + 1, size - 1, game, version)) ValidateMoveTree(game, false);
  return 0;
}
