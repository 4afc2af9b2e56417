// Engine parameter files: any bytes are read up to the first bad line, and
// whatever was read is written and read back to the same text.

#include <cstdlib>

#include "engine/eng_file.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  fuzz::TempFile file("params.eng", fuzz::AsText(data, size));
  TEvalFuncNew read;
  ReadEngine(file.path(), read);
  const std::string text = EngineFileText(read);
  fuzz::TempFile again_file("again.eng", text);
  TEvalFuncNew again;
  const TEngReadStatus status = ReadEngine(again_file.path(), again);
  if (!status.ok() || EngineFileText(again) != text) std::abort();
  return 0;
}
