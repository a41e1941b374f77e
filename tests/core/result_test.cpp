/*
 * Checks that a failed result tests false and hands back its message unchanged, non-ASCII text
 * included.
 */
#include <gtest/gtest.h>

#include "core/result.hpp"

TEST(Result, CarriesErrorText) {
  kivo::Result<int> r = kivo::fail("файл не найден");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "файл не найден");
}
