#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/ioutlookexplorer.h"
#include "windowbars.h"

namespace mailhost {

// A main window of the mail client showing one folder; the user selects items in it and
// closes it. Lives on the host's loop thread.
class MailExplorer final : public com::ComObject<com::IOutlookExplorer> {
public:
    explicit MailExplorer(std::wstring folderName);

    com::HRESULT GetClass(int* objectClass) override;
    com::HRESULT GetCommandBars(com::ICommandBars** bars) override;
    com::HRESULT GetCurrentFolderName(wchar_t** name) override;
    com::HRESULT GetSelection(com::IOutlookSelection** selection) override;
    com::HRESULT Advise(com::IOutlookExplorerEvents* sink, std::uint32_t* cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;

    // The user selects `items`, in that order; the listeners hear of it.
    void Select(std::vector<com::ComPtr<com::IUnknown>> items);
    void ShowFolder(std::wstring folderName) { folderName_ = std::move(folderName); }
    // The user closes the window; the listeners hear of it first.
    void Close();
    const WindowBars& Bars() const { return *bars_.Get(); }

private:
    std::wstring folderName_;
    std::vector<com::ComPtr<com::IUnknown>> selection_;
    com::ComPtr<WindowBars> bars_{new WindowBars};
    std::map<std::uint32_t, com::ComPtr<com::IOutlookExplorerEvents>> sinks_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace mailhost
