#include <gtest/gtest.h>

#include "platform/result.h"
#include "support/text_literal.h"

using dra::Result;
using dra::test::L;

namespace {

Result<int> half(int n) {
    if (n % 2) return dra::fail(L("odd: %1").arg(n), 22);
    return n / 2;
}

}  // namespace

TEST(Result, CarriesAValueOrAnErrorWithItsReason) {
    Result<int> even = half(8);
    ASSERT_TRUE(even.ok());
    EXPECT_EQ(even.value(), 4);

    Result<int> odd = half(7);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().reason, L("odd: 7"));
    EXPECT_EQ(odd.error().code, 22);
}

TEST(Result, VoidResultIsSuccessUnlessGivenAnError) {
    Result<void> done;
    EXPECT_TRUE(done.ok());
    Result<void> failed = dra::fail(L("disk full"), 28);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().reason, L("disk full"));
}
