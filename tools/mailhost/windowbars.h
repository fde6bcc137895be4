#pragma once

#include <vector>

#include "commandbar.h"
#include "platform/com/comptr.h"
#include "platform/com/icommandbars.h"

namespace mailhost {

// The command bars of one mail-client window, in the order they were added. Lives on the
// host's loop thread.
class WindowBars final : public com::ComObject<com::ICommandBars> {
public:
    com::HRESULT Add(const wchar_t* name, int position, bool menuBar, bool temporary,
                     com::ICommandBar** bar) override;

    // The bars still on the window.
    std::vector<com::ComPtr<CommandBar>> Bars() const;

private:
    std::vector<com::ComPtr<CommandBar>> bars_;
};

}  // namespace mailhost
