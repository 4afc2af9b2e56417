#include "endgame/edb.h"

namespace kelvra {

bool EdbProbe(TEndgameDb& /*db*/, const TBitBoard64& pos, std::uint8_t /*type*/,
              std::uint8_t /*level*/, std::int32_t /*root_class_w*/, std::int32_t /*root_class_b*/,
              std::int16_t& score) {
  if (pos.w == 0) {
    score = -2000;
    return true;
  }
  return false;
}

std::int32_t EdbMaterialClass(TEndgameDb& /*db*/, const TBitBoard64& /*pos*/,
                              std::uint8_t /*type*/) {
  return 0;
}

}  // namespace kelvra
