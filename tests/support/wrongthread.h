#pragma once

#include <thread>

#include <gtest/gtest.h>

// Expects `statement`, run on a thread of its own, to abort on the thread check of `function`
// (a regular expression: "LocalCallManager::GetCalls"). The child re-runs the test binary
// instead of forking: the fixtures of engine objects have threads of their own. Release builds
// have no thread checks; there the test is skipped.
#ifndef NDEBUG
#define EXPECT_WRONG_THREAD_DEATH(statement, function)                                   \
    do {                                                                                 \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                  \
        EXPECT_DEATH(std::thread([&] { statement; }).join(),                             \
                     function ".* called on thread .*, but the object lives on thread"); \
    } while (false)
#else
#define EXPECT_WRONG_THREAD_DEATH(statement, function) GTEST_SKIP() << "no thread checks"
#endif
