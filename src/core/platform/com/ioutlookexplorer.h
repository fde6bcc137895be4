#pragma once

#include <cstdint>

#include "platform/com/icommandbars.h"
#include "platform/com/ioutlookexplorerevents.h"
#include "platform/com/ioutlookselection.h"

namespace com {

// A main window of the mail client: the folder it shows, the items selected there and its
// command bars.
class IOutlookExplorer : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{5157F668-A01C-4515-948D-E2099BF151E4}");

    // 34 for a main window.
    virtual HRESULT GetClass(int* objectClass) = 0;
    virtual HRESULT GetCommandBars(ICommandBars** bars) = 0;
    // The shown folder's name, task-allocated.
    virtual HRESULT GetCurrentFolderName(wchar_t** name) = 0;
    virtual HRESULT GetSelection(IOutlookSelection** selection) = 0;
    // E_FAIL when `sink` already listens.
    virtual HRESULT Advise(IOutlookExplorerEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IOutlookExplorer() = default;
};

}  // namespace com
