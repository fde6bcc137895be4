// The browser module as the program opens it: this test program has the program's libraries but
// not the pages' code, so every case loads the real module from the build tree, in a process of
// its own.
#include "browser/browsermodule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "support/mappedobjects.h"
#include "support/tempdir.h"

namespace gui {
namespace {

using testsupport::IsMapped;

// What only the web pages need: the module and the libraries it brings.
const char* const kBrowserLibraries[] = {"libdialcraft-browser.so", "libwebkit2gtk",
                                         "libjavascriptcoregtk", "libwx_gtk3u_webview"};

// The module this build made, where the build tree keeps it.
std::filesystem::path BuiltModule() { return BrowserModule::Candidates().back(); }

TEST(BrowserModuleTest, WebKitIsMappedOnlyOnceThePagesAreNeeded) {
    for (const char* library : kBrowserLibraries) {
        EXPECT_FALSE(IsMapped(library)) << library << " mapped before any page was needed";
    }
    IBrowserModule* module = BrowserModule::Get();
    ASSERT_NE(module, nullptr);
    for (const char* library : kBrowserLibraries) {
        EXPECT_TRUE(IsMapped(library)) << library;
    }
    // Once per process.
    EXPECT_EQ(BrowserModule::Get(), module);
    EXPECT_EQ(BrowserModule::IfLoaded(), module);
}

TEST(BrowserModuleTest, NothingLoadsTheModuleButAPage) {
    BrowserModule::SetUp({.language = "de", .extraCaFile = {}});
    BrowserModule::SetBridgeSettings({.versionText = L"1.0",
                                      .origins = {L"https://pbx.example"},
                                      .isServerOrigin = {},
                                      .localApiPort = 8089,
                                      .localApiKey = "key"});
    BrowserModule::Shutdown();
    EXPECT_EQ(BrowserModule::IfLoaded(), nullptr);
    EXPECT_FALSE(IsMapped("libdialcraft-browser.so"));
    EXPECT_EQ(BrowserModule::LocalApiPort(), 8089);
}

struct LoadFailure {
    std::string name;
    // Makes the one candidate in `folder`.
    std::function<std::filesystem::path(const std::filesystem::path& folder)> candidate;
    int version;
    // What the error says after the candidate's path.
    std::string reason;
};

void PrintTo(const LoadFailure& c, std::ostream* out) { *out << c.name; }

class BrowserModuleLoadTest : public ::testing::TestWithParam<LoadFailure> {};

// A module that cannot be had is a clear error naming the place and the reason, never a crash.
TEST_P(BrowserModuleLoadTest, IsRefusedWithItsReason) {
    const LoadFailure& c = GetParam();
    testsupport::TempDir folder;
    const std::filesystem::path candidate = c.candidate(folder.Path());
    std::string error;
    EXPECT_EQ(BrowserModule::Load({candidate}, error, c.version), nullptr);
    EXPECT_NE(error.find(candidate.string() + c.reason), std::string::npos) << error;
    EXPECT_EQ(BrowserModule::IfLoaded(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrowserModuleLoadTest,
    ::testing::Values(
        LoadFailure{"missing",
                    [](const std::filesystem::path& folder) {
                        return folder / "missing" / BrowserModule::kFileName;
                    },
                    IBrowserModule::kVersion, ": not found"},
        LoadFailure{"not_a_shared_object",
                    [](const std::filesystem::path& folder) {
                        const auto path = folder / BrowserModule::kFileName;
                        std::ofstream(path) << std::string(200, '#') << "\nnot a shared object\n";
                        return path;
                    },
                    IBrowserModule::kVersion, ": invalid ELF header"},
        LoadFailure{"a_folder",
                    [](const std::filesystem::path& folder) {
                        std::filesystem::create_directory(folder / BrowserModule::kFileName);
                        return folder / BrowserModule::kFileName;
                    },
                    IBrowserModule::kVersion, ": not found"},
        // A real shared object without the entry point: the C library this program runs on.
        LoadFailure{"no_entry_point",
                    [](const std::filesystem::path&) {
                        Dl_info info{};
                        return std::filesystem::path(
                            dladdr(reinterpret_cast<void*>(&dlopen), &info) != 0 ? info.dli_fname
                                                                                 : "");
                    },
                    IBrowserModule::kVersion, ": no dialcraft_browser_module"},
        LoadFailure{"another_version", [](const std::filesystem::path&) { return BuiltModule(); },
                    IBrowserModule::kVersion + 1, ": built for another version of the program"}),
    [](const ::testing::TestParamInfo<LoadFailure>& info) { return info.param.name; });

// The places are tried in order: the first one that loads is taken, whatever failed before it.
TEST(BrowserModuleTest, TheFirstCandidateThatLoadsIsTaken) {
    testsupport::TempDir folder;
    const auto missing = folder.Path() / BrowserModule::kFileName;
    std::string error;
    IBrowserModule* module = BrowserModule::Load({missing, BuiltModule()}, error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_NE(error.find(missing.string() + ": not found"), std::string::npos) << error;
    EXPECT_EQ(BrowserModule::Load({BuiltModule()}, error), module);

    EXPECT_EQ(BrowserModule::Load({}, error), nullptr);
    EXPECT_EQ(error, "no place to look");
}

}  // namespace
}  // namespace gui
