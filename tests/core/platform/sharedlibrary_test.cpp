/*
 * Loads a library by name and looks up a function in it, in one table of cases for success, a
 * missing library and a missing function; failures are expected as std::runtime_error.
 */
#include "platform/sharedlibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

TEST(SharedLibraryTest, ResolvesAFunctionOrNamesWhatIsMissing) {
    struct Case {
        const char* file;
        const char* function;
        // Empty when the function is had; else the start of the error and a part of its reason.
        std::string error;
        std::string reason;
    };
    const Case cases[] = {
        {"libc.so.6", "strlen", "", ""},
        {"libdialcraft-absent.so.1", "strlen",
         "libdialcraft-absent.so.1 cannot be loaded: ", "No such file"},
        {"libc.so.6", "curl_easy_init", "libc.so.6 has no function curl_easy_init", ""},
    };
    for (const auto& c : cases) {
        try {
            mdl::SharedLibrary library(c.file);
            decltype(&std::strlen) function = nullptr;
            library.Resolve(function, c.function);
            // Reached when nothing was thrown, so a row that expects an error fails here.
            EXPECT_EQ(c.error, "") << c.file << " " << c.function;
            EXPECT_EQ(function("four"), 4u);
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // A prefix test, which an empty string passes; hence the next check, which fails a row
            // that expected no error.
            EXPECT_EQ(what.rfind(c.error, 0), 0u) << what;
            EXPECT_NE(c.error, "") << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
}

}  // namespace
