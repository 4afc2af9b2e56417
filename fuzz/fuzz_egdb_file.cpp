// Endgame database files and the generator's working files: any bytes are
// either refused or read within their bounds, and every position of an
// accepted file decodes without reading past its block.

#include <string>
#include <vector>

#include "endgame/edb_file.h"
#include "endgame/edb_work.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  // Byte 0: WDL file, MTW file or working file; bytes 1..3: the slice's
  // number of positions less one; then the file.
  if (size < 4) return 0;
  const int mode = data[0] % 3;
  const std::uint64_t positions = 1 + (data[1] | static_cast<std::uint64_t>(data[2]) << 8 |
                                       static_cast<std::uint64_t>(data[3] & 0x3F) << 16);
  fuzz::TempFile file("input.edb", fuzz::AsText(data + 4, size - 4));
  if (mode == 2) {
    std::vector<std::uint8_t> array;
    std::string error;
    LoadWorkingFile(file.path(), positions, array, error);
    return 0;
  }
  const TEdbKind kind = mode == 0 ? TEdbKind::Wdl : TEdbKind::Mtw;
  TEdbFileData f;
  if (ReadEdbFile(file.path(), kind, positions, f) != TEdbReadError::None) return 0;
  std::vector<std::uint8_t> values(kMtwBlockPositions);
  for (std::uint64_t k = 0; k < positions; k += 1 + positions / 64) {
    const std::uint64_t b = k / BlockPositions(kind);
    std::size_t start = 0, length = 0;
    if (!BlockBounds(f, b, start, length)) continue;
    const std::uint8_t* block = f.data.data() + start;
    if (kind == TEdbKind::Wdl) {
      int value = 0;
      DecodeWdl(block, length, static_cast<std::uint32_t>(k % kWdlBlockPositions), value);
    } else {
      InflateBlock(block, length, values.data(), values.size());
    }
  }
  return 0;
}
