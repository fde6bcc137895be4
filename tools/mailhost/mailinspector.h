#pragma once

#include <cstdint>
#include <map>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/ioutlookinspector.h"
#include "windowbars.h"

namespace mailhost {

// A window of the mail client showing one item; the user closes it. Lives on the host's loop
// thread.
class MailInspector final : public com::ComObject<com::IOutlookInspector> {
public:
    explicit MailInspector(com::ComPtr<com::IUnknown> item);

    com::HRESULT GetCommandBars(com::ICommandBars** bars) override;
    com::HRESULT GetCurrentItem(com::IUnknown** item) override;
    com::HRESULT Advise(com::IOutlookInspectorEvents* sink, std::uint32_t* cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;

    // The user closes the window; the listeners hear of it first.
    void Close();
    const com::ComPtr<com::IUnknown>& Item() const { return item_; }
    const WindowBars& Bars() const { return *bars_.Get(); }

private:
    com::ComPtr<com::IUnknown> item_;
    com::ComPtr<WindowBars> bars_{new WindowBars};
    std::map<std::uint32_t, com::ComPtr<com::IOutlookInspectorEvents>> sinks_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace mailhost
