#pragma once

#include <string>

#include <wx/bmpbuttn.h>

#include "toolkit/idefaultableitem.h"

// The toolkit's image button with a set of state images loaded by one base name, a default-item
// look (its own label and hover images while it is its container's default item) and a switch
// for keyboard focus. The focus image's ring, drawn for a light window, takes a colour that
// stands out from the button's background in the theme. A child window of its parent; GUI
// thread only.
class wxBitmapButtonEx : public wxBitmapButton, public IDefaultableItem {
public:
    wxBitmapButtonEx(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                     const wxPoint& position = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize, long style = wxBU_AUTODRAW,
                     const wxValidator& validator = wxDefaultValidator,
                     const wxString& name = wxButtonNameStr);

    bool AcceptsFocus() const override;
    bool SetBackgroundColour(const wxColour& colour) override;
    virtual void SetAcceptsFocus(bool accepts);
    void SetDefault(bool isDefault) override;

    // base + "_n.png" (label), "_o.png" (hover), "_p.png" (pressed), "_f.png" (focus) and
    // "_d.png" (disabled) from the resource loader, straight to the toolkit button. A missing
    // disabled image is tolerated; any other missing image throws std::invalid_argument.
    void LoadStateBitmaps(const std::wstring& base);

    void SetDefaultBitmap(const wxBitmap& bitmap);
    void SetDefaultSelectedBitmap(const wxBitmap& bitmap);
    void SetDefaultHoverBitmap(const wxBitmap& bitmap);

protected:
    // Derived classes set these and call UpdateStateBitmaps.
    wxBitmap normalSelected_;
    wxBitmap normalLabel_;
    wxBitmap normalHover_;
    wxBitmap focus_;
    void UpdateStateBitmaps();
    void DoSetBitmap(const wxBitmapBundle& bitmap, State which) override;

private:
    // The focus image as drawn, its ring in the colour that stands out from the background.
    wxBitmap MarkedFocus() const;

    wxBitmapBundle drawnFocus_;
    wxBitmap defaultLabel_;
    wxBitmap defaultSelected_;
    wxBitmap defaultHover_;
    const wxBitmap* appliedLabel_ = nullptr;
    const wxBitmap* appliedHover_ = nullptr;
    const wxBitmap* appliedFocus_ = nullptr;
    bool acceptsFocus_ = true;
    bool isDefault_ = false;

    wxDECLARE_EVENT_TABLE();
};
