// Assertions on results, for the firmware side and the kernel side alike.
#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/result.h"

namespace vestrel::test {

template <class T, class E>
testing::AssertionResult succeeded(const BasicResult<T, E>& result)
{
    if (result)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "failed with " << testing::PrintToString(result.error());
}

/// The value of a result that the test cannot go on without; a failure ends the test.
template <class T, class E>
T must(BasicResult<T, E> result, std::source_location where = std::source_location::current())
{
    if (!result)
        throw std::runtime_error(std::string{where.file_name()} + ":" + std::to_string(where.line()) + ": " +
                                 succeeded(result).message());
    return *std::move(result);
}

} // namespace vestrel::test

#define EXPECT_OK(...) EXPECT_TRUE(::vestrel::test::succeeded(__VA_ARGS__))
#define ASSERT_OK(...) ASSERT_TRUE(::vestrel::test::succeeded(__VA_ARGS__))
