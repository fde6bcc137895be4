#pragma once

#include <string>

#include "barcontrols.h"
#include "namedproperties.h"
#include "platform/com/icommandbar.h"

namespace mailhost {

// One command bar of a mail-client window: where it docks, whether it shows and its controls,
// all plain values. Lives on the host's loop thread.
class CommandBar final : public com::ComObject<com::ICommandBar> {
public:
    explicit CommandBar(const std::wstring& name);

    com::HRESULT GetProperty(const wchar_t* name, wchar_t** value) override;
    com::HRESULT PutProperty(const wchar_t* name, const wchar_t* value) override;
    com::HRESULT GetControls(com::ICommandBarControls** controls) override;
    com::HRESULT Delete() override;

    bool Deleted() const { return deleted_; }
    // The value under `name`, empty for one the bar lacks.
    std::wstring Property(const std::wstring& name) const;
    const BarControl::Siblings& Controls() const { return controls_->Entries(); }

private:
    bool deleted_ = false;
    NamedProperties properties_;
    com::ComPtr<BarControls> controls_{new BarControls};
};

}  // namespace mailhost
