// Opening book files: any bytes either open as a checked book or are
// refused; lookups and the setters on an accepted book stay inside it.

#include "engine/book.h"
#include "fuzz_util.h"
#include "rules/board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  if (size == 0) return 0;
  const std::uint8_t type = static_cast<std::uint8_t>(1 + data[0] % 12);
  fuzz::TempFile file("input.cbk", fuzz::AsText(data + 1, size - 1));
  fuzz::TempFile comments("input.cbn", "first\nsecond\n");
  TBook book;
  const bool opened = book.Open(file.path());
  TOpenMoves list;
  const TBoard start = StartPosition(type);
  book.Lookup(type, list, start, white);
  if (opened && book.Count() > 0) {
    TOpen first;
    if (book.Read(1, first)) {
      book.Lookup(type, list, UnpackBoard(first.position), white);
      book.SetSign(first.position, 3);
      TPackedBoardNew key = first.position;
      key[23] = static_cast<std::uint8_t>(key[23] + 1);
      book.SetEval(key, 10);
    }
  }
  return 0;
}
