#pragma once

#include <wx/bitmap.h>
#include <boost/weak_ptr.hpp>

#include "toolkit/abstractpanel.h"

class wxStaticBitmapEx;

namespace mdl {
class IZiruDerManager;
}

namespace gui {

class ZiruDerWindow;

// The status-card strip of a main view: the user's photo at the left and the list of status
// cards beside it, over the skin's strip background. Each main view makes one in its layout.
// A child window of the view; GUI thread only.
class ZiruDerPanel : public AbstractPanel {
public:
    // `outer` and `growth` place the panel in its view as for any layout panel.
    ZiruDerPanel(boost::weak_ptr<mdl::IZiruDerManager> manager, wxWindow* parent,
                 wxSizer* outer = nullptr, int growth = wxHORIZONTAL);
    ~ZiruDerPanel() override;

    ZiruDerWindow* GetListWindow() const { return list_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);

    wxStaticBitmapEx* avatar_;
    ZiruDerWindow* list_;
    wxBitmap backgroundLeft_;
    wxBitmap backgroundCentre_;
    wxBitmap backgroundRight_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
