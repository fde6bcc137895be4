#pragma once

#include "platform/com/icommandbarcontrols.h"

namespace com {

// A command bar of a mail-client window. Its plain properties are read and written by their
// object-model names ("Name", "Position", "RowIndex", "Top", "Left", "Visible", "Protection"),
// as text; the flags read "0" or "1".
class ICommandBar : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{C9C8E805-510B-4D4E-B67F-74B734FFD012}");

    // A task-allocated copy; E_INVALIDARG for a name the bar lacks.
    virtual HRESULT GetProperty(const wchar_t* name, wchar_t** value) = 0;
    virtual HRESULT PutProperty(const wchar_t* name, const wchar_t* value) = 0;
    virtual HRESULT GetControls(ICommandBarControls** controls) = 0;
    // Takes the bar and its controls off the window.
    virtual HRESULT Delete() = 0;

protected:
    ~ICommandBar() = default;
};

}  // namespace com
