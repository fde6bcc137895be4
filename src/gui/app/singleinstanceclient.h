#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <wx/ipc.h>

class wxSingleInstanceChecker;

// A start's check for a running instance, and the hand-over of its request to it. The check is
// a lock file "OrliskDialcraft" in the private runtime folder, held while the client lives.
// Owned by the application object; GUI thread.
class SingleInstanceClient final : public wxClient {
public:
    static constexpr const wchar_t* kLockName = L"OrliskDialcraft";

    SingleInstanceClient();
    ~SingleInstanceClient() override;

    // Takes the lock in `folder` unless another process holds it; true when one does. Asks once.
    bool IsAnotherInstanceRunning(const std::filesystem::path& folder);
    // Sends `message` to the instance listening on `socket`; true when it accepted the
    // connection and the message went out.
    bool SendToRunningInstance(const std::filesystem::path& socket, const std::wstring& message);

    wxConnectionBase* OnMakeConnection() override;

private:
    std::unique_ptr<wxSingleInstanceChecker> checker_;
};
