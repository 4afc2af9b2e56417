// DXP bytes from the network: the splitter and the message reader never
// fail on any input, and every message that reads is written back to the
// same bytes.

#include <cstdlib>

#include "fuzz_util.h"
#include "protocol/dxp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  const std::string_view bytes = fuzz::AsText(data, size);
  TDxpSplitter splitter;
  // Fed in two pieces, as the network may deliver them.
  splitter.Feed(bytes.substr(0, size / 2));
  splitter.Feed(bytes.substr(size / 2));
  std::string body;
  for (int guard = 0; guard < 100000; ++guard) {
    const auto status = splitter.Next(body);
    if (status == TDxpSplitter::TStatus::None) break;
    if (status != TDxpSplitter::TStatus::Message) continue;
    if (body.size() > kMaxDxpMessage) std::abort();
    const TDxpParse p = ParseDxpMessage(body);
    if (p.message) {
      if (FormatDxpMessage(*p.message) != body) std::abort();
    } else if (p.error.empty()) {
      std::abort();
    }
  }
  return 0;
}
