#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "namedproperties.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/icommandbarbutton.h"
#include "platform/com/icommandbarcontrol.h"
#include "platform/com/icommandbarcontrols.h"

namespace mailhost {

class BarControls;

// One control on a command bar of the mail client: a button (type 1), which clicks reach, or a
// pop-up menu (type 10) with controls of its own. Its properties are plain values. Lives on
// the host's loop thread.
class BarControl final : public com::ComObject<com::ICommandBarControl, com::ICommandBarButton> {
public:
    using Siblings = std::vector<com::ComPtr<BarControl>>;

    // `siblings` is the list the control sits in; Delete takes it out of there.
    BarControl(int type, bool temporary, std::weak_ptr<Siblings> siblings);
    ~BarControl() override;

    com::HRESULT QueryInterface(const com::GUID& iid, void** object) override;
    com::HRESULT GetProperty(const wchar_t* name, wchar_t** value) override;
    com::HRESULT PutProperty(const wchar_t* name, const wchar_t* value) override;
    com::HRESULT GetControls(com::ICommandBarControls** controls) override;
    com::HRESULT Delete(bool temporary) override;
    com::HRESULT Advise(com::ICommandBarButtonEvents* sink, std::uint32_t* cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;
    com::HRESULT GetPicture(com::IPicture** picture) override;
    com::HRESULT PutPicture(com::IPicture* picture) override;
    com::HRESULT GetMask(com::IPicture** mask) override;
    com::HRESULT PutMask(com::IPicture* mask) override;

    int Type() const { return type_; }
    bool Temporary() const { return temporary_; }
    // The value under `name`, empty for one the control lacks.
    std::wstring Property(const std::wstring& name) const;
    // What the button shows; null when unset.
    com::IPicture* Picture() const { return picture_.Get(); }
    com::IPicture* Mask() const { return mask_.Get(); }
    // The pop-up's controls; none for a button.
    std::vector<com::ComPtr<BarControl>> Children() const;
    // The user clicks the button: every listener hears it, in the order they came. E_FAIL for
    // a pop-up or a deleted control, else the first failing listener's result.
    com::HRESULT Click();

private:
    int type_;
    bool temporary_;
    bool deleted_ = false;
    std::weak_ptr<Siblings> siblings_;
    NamedProperties properties_;
    com::ComPtr<com::IPicture> picture_;
    com::ComPtr<com::IPicture> mask_;
    com::ComPtr<BarControls> children_;
    std::map<std::uint32_t, com::ComPtr<com::ICommandBarButtonEvents>> sinks_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace mailhost
