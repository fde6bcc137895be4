#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "mailinspector.h"
#include "platform/com/ioutlookinspectors.h"

namespace mailhost {

// The mail client's open item windows, oldest first. Lives on the host's loop thread.
class MailInspectors final : public com::ComObject<com::IOutlookInspectors> {
public:
    com::HRESULT Advise(com::IOutlookInspectorsEvents* sink, std::uint32_t* cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;

    // A new window showing `item`; the listeners hear of it.
    com::ComPtr<MailInspector> Open(com::ComPtr<com::IUnknown> item);
    // Closes the window at `index` (from 1); false when there is none.
    bool Close(int index);
    const std::vector<com::ComPtr<MailInspector>>& Windows() const { return windows_; }

private:
    std::vector<com::ComPtr<MailInspector>> windows_;
    std::map<std::uint32_t, com::ComPtr<com::IOutlookInspectorsEvents>> sinks_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace mailhost
