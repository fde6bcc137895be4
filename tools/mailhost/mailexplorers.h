#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mailexplorer.h"
#include "platform/com/ioutlookexplorers.h"

namespace mailhost {

// The mail client's open main windows, oldest first. Lives on the host's loop thread.
class MailExplorers final : public com::ComObject<com::IOutlookExplorers> {
public:
    com::HRESULT GetCount(int* count) override;
    com::HRESULT Item(int index, com::IOutlookExplorer** explorer) override;
    com::HRESULT Advise(com::IOutlookExplorersEvents* sink, std::uint32_t* cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;

    // A new window showing `folderName`; the listeners hear of it.
    com::ComPtr<MailExplorer> Open(const std::wstring& folderName);
    // Closes the window at `index` (from 1); false when there is none.
    bool Close(int index);
    const std::vector<com::ComPtr<MailExplorer>>& Windows() const { return windows_; }

private:
    std::vector<com::ComPtr<MailExplorer>> windows_;
    std::map<std::uint32_t, com::ComPtr<com::IOutlookExplorersEvents>> sinks_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace mailhost
