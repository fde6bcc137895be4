#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumbrix/answerplace.h"
#include "lumbrix/usersettings.h"
#include "platform/com/comptr.h"
#include "platform/com/iappremote.h"
#include "platform/com/iobjecttable.h"

namespace lumbrix {

// The add-in's one process-wide object: the program's name, the add-in's user settings and the
// table of user-interface texts, and the way to the running program's published object. The
// module creates it when the host attaches the add-in and deletes it at detach. Lives on the
// host's loop thread; no locks.
class App {
public:
    struct FoundAppRemote {
        com::ComPtr<com::IAppRemote> remote;  // empty when the program is not running
        bool signedIn = false;
    };

    // Reads "appsettings.dat" in `moduleFolder`, opens the user settings named after the
    // program and loads the cached texts over the built-in ones. Throws LumbrixException when
    // the user settings folder cannot be made.
    App(const std::filesystem::path& moduleFolder, std::shared_ptr<com::IObjectTable> table);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    std::wstring GetApplicationName() const { return applicationName_; }
    // Where the add-in publishes its own objects and finds the program's.
    com::IObjectTable& GetObjectTable() { return *table_; }
    UserSettings* GetUserSettings() { return &userSettings_; }
    // "<Unknown string>" for an id without text.
    std::wstring GetText(int id) const;
    // Merges `texts` in; saves the table and answers true only when something changed.
    bool UpdateTexts(const std::map<int, std::wstring>& texts);

    // Raises com::_com_error when the object table fails.
    FoundAppRemote FindAppRemote();
    // The program's texts merged in as UpdateTexts does; false, and nothing asked, when the
    // object has no texts. Raises com::_com_error when the call fails.
    bool FetchTexts(const com::ComPtr<com::IAppRemote>& remote);
    // Raises com::_com_error when the call fails.
    std::vector<AnswerPlace> FetchAnswerPlaces(const com::ComPtr<com::IAppRemote>& remote);

private:
    struct Names {
        std::wstring application;
        std::wstring vendor;
    };
    static Names ReadNames(const std::filesystem::path& moduleFolder);
    App(Names names, std::shared_ptr<com::IObjectTable> table);
    void LoadTexts();
    void SaveTexts();

    std::shared_ptr<com::IObjectTable> table_;
    std::wstring applicationName_;
    std::wstring vendorName_;
    UserSettings userSettings_;
    std::map<int, std::wstring> texts_;
};

// The object published under exactly `itemName`, or none. Raises com::_com_error when the
// table fails.
com::ComPtr<com::IUnknown> FindRunningObject(com::IObjectTable& table,
                                             const std::wstring& itemName);

}  // namespace lumbrix
