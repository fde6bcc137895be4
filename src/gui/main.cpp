#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <wx/init.h>

#include "app/commandlineoptions.h"
#include "app/dialcraftapp.h"
#include "app/logfolder.h"
#include "dialcraftversion.h"
#include "orliskutils/logging.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/crashfilter.h"

namespace {

orlisk::LogChannel g_generalChannel(L"general");

// Log lines carry call and contact details, so folders made for them are private (0700), as the
// XDG base directory rules ask.
void CreatePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (std::filesystem::create_directory(partial))
            std::filesystem::permissions(partial, std::filesystem::perms::owner_all);
    }
}

// Returns the folder the log files go to.
std::filesystem::path StartFileLogging(orlisk::Logging& logging) {
    const std::filesystem::path folder = DefaultLogFolder();
    CreatePrivateFolders(folder);
    logging.EnableFileOutput(orlisk::Utf8ToWideString(folder.string()), kLogFilePrefix);
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version need no display, and start nothing: answered before the toolkit opens one.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--version") {
            std::cout << "Dialcraft " << orlisk::ToNarrowString(DIALCRAFT_VERSION_TEXT)
                      << std::endl;
            return 0;
        }
        if (argument == "--help" || argument == "-h" || argument == "-?") {
            std::cout << CommandLineUsage(argv[0]);
            return 0;
        }
    }
    // First, so that a crash while starting leaves a report too.
    CrashFilter::Install(CrashFilter::DefaultFolder(),
                         std::filesystem::path(argc > 0 ? argv[0] : "dialcraft").stem().string());
    const std::shared_ptr<orlisk::Logging> logging = orlisk::Logging::Instance();
    std::cout << "Dialcraft " << orlisk::ToNarrowString(DIALCRAFT_VERSION_TEXT) << std::endl;
    // Without a log file the program still runs; the user learns why there is none.
    try {
        const std::filesystem::path folder = StartFileLogging(*logging);
        std::cout << "Log folder: " << folder.string() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Dialcraft: no log file: " << e.what() << std::endl;
    }
    ORLISK_LOG(g_generalChannel, orlisk::sev::info)
        << L"Dialcraft " << DIALCRAFT_VERSION_TEXT << L" started";
    // The toolkit owns and deletes the application object.
    wxApp::SetInstance(new DialcraftApp);
    const int result = wxEntry(argc, argv);
    logging->Close();
    return result;
}
