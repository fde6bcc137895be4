#pragma once

#include "platform/com/iunknown.h"

namespace com {

class ICommandBarControls;

// One control of a mail-client command bar: a button (type 1) or a pop-up menu (type 10). Its
// plain properties are read and written by their object-model names ("Caption", "Tag",
// "TooltipText", "Style", "Visible", "Enabled"), as text; the flags read "0" or "1".
class ICommandBarControl : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{81C7D24C-A77E-4649-9372-CACDDFBC8C20}");

    // A task-allocated copy; E_INVALIDARG for a name the control lacks.
    virtual HRESULT GetProperty(const wchar_t* name, wchar_t** value) = 0;
    virtual HRESULT PutProperty(const wchar_t* name, const wchar_t* value) = 0;
    // The pop-up's own controls; E_NOINTERFACE for a button.
    virtual HRESULT GetControls(ICommandBarControls** controls) = 0;
    // Takes the control off its bar; it answers E_FAIL to everything afterwards.
    virtual HRESULT Delete(bool temporary) = 0;

protected:
    ~ICommandBarControl() = default;
};

}  // namespace com
