#include "engine/search.h"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

TEST(ConditionCodes, Table) {
  EXPECT_FALSE(ConditionHolds(0, 1, 10));
  EXPECT_TRUE(ConditionHolds(1, 9, 10));
}

}  // namespace
}  // namespace kelvra
