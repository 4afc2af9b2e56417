#include "play/engine_driver.h"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

TEST(ScoreText, Examples) {
  EXPECT_EQ(ScoreText(-1997), "-x2");
}

}  // namespace
}  // namespace kelvra
