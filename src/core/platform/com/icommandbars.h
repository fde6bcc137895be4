#pragma once

#include "platform/com/icommandbar.h"

namespace com {

// The command bars of one mail-client window.
class ICommandBars : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{95E64834-088F-4A84-9F6B-3A92576033B2}");

    // A new bar named `name` docked at `position` (1: top); a temporary bar goes when the mail
    // client does.
    virtual HRESULT Add(const wchar_t* name, int position, bool menuBar, bool temporary,
                        ICommandBar** bar) = 0;

protected:
    ~ICommandBars() = default;
};

}  // namespace com
