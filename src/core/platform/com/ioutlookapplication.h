#pragma once

#include <cstdint>

#include "platform/com/ioutlookapplicationevents.h"
#include "platform/com/ioutlookexplorers.h"
#include "platform/com/ioutlookinspectors.h"
#include "platform/com/ioutlooknamespace.h"

namespace com {

// The mail client's application object as its add-ins reach it.
class IOutlookApplication : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{010987C4-44F4-4C27-A3A4-442D4FEBAB66}");

    virtual HRESULT GetNamespace(const wchar_t* type, IOutlookNameSpace** space) = 0;
    // Starts a search of `scope` (a quoted folder path) with a DASL `filter`; it completes or
    // is stopped later, on the loop, through the application events.
    virtual HRESULT AdvancedSearch(const wchar_t* scope, const wchar_t* filter, bool subfolders,
                                   const wchar_t* tag, IOutlookSearch** search) = 0;
    virtual HRESULT GetExplorers(IOutlookExplorers** explorers) = 0;
    virtual HRESULT GetInspectors(IOutlookInspectors** inspectors) = 0;
    // E_FAIL when `sink` already listens.
    virtual HRESULT Advise(IOutlookApplicationEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IOutlookApplication() = default;
};

}  // namespace com
