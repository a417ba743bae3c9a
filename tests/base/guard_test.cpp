/*
 * Checks that guard_allocation turns a std::bad_alloc and a std::length_error thrown by its
 * callable into a failed Result holding out_of_memory_text(), and hands an ordinary value through.
 */
#include "guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

TEST(GuardAllocation, EitherAllocationFailureBecomesTheOneText) {
    const auto too_much = []() -> Result<int> { throw std::bad_alloc(); };
    const auto too_long = []() -> Result<int> {
        std::vector<int> v;
        v.reserve(v.max_size() + 1);  // std::length_error
        return 1;
    };
    for (const auto& r : {guard_allocation(too_much), guard_allocation(too_long)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), out_of_memory_text());
    }
    EXPECT_EQ(guard_allocation([]() -> Result<int> { return 7; }).value(), 7);
}

}  // namespace
