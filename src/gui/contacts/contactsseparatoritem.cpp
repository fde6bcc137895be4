/*
 * Draws a section's title bar and hosts its SMS button. The constructor loads the pictures and
 * colours once, and each paint reuses them with the current label. Changing the label triggers a
 * repaint, while a click on the button goes straight to the callback given at construction. A
 * sizer keeps the button at the right edge, clear of the title painted from the left.
 */
#include "contacts/contactsseparatoritem.h"

#include <memory>

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/staticbitmapex.h"

namespace gui {

namespace {

const wxBitmap& Png(const wchar_t* name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

}  // namespace

ContactsSeparatorItem::ContactsSeparatorItem(wxWindow* parent, std::function<void()> smsGroup)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE,
               "contactseparatoritem"),
      background_(Png(L"list_separator_bg.png")),
      font_(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)),
      textColour_(Palette::Current().BandText(L"contactseparatoritem-text")),
      fill_(Palette::Current().Band()) {
    // wxAutoBufferedPaintDC in the paint handler requires this style; it also stops the system
    // from erasing the background first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The name is read through the lambda on each query, so it follows later label changes.
    DescribeAccessible(*this, {.role = AccessibleRole::Label, .name = [this] { return label_; }});
    smsButton_ = new wxStaticBitmapEx(this, wxID_ANY, Png(L"sms_all_n.png"), wxDefaultPosition,
                                      wxDefaultSize, 0, "staticBitmap");
    smsButton_->SetHoverBitmap(Png(L"sms_all_o.png"));
    smsButton_->SetPressedBitmap(Png(L"sms_all_p.png"));
    smsButton_->SetToolTip(_("Send SMS to this group..."));
    // The callback is invoked without a check, so it must not be empty. The scoped connection ends
    // with this window.
    smsClicked_ = smsButton_->ConnectClicked([smsGroup = std::move(smsGroup)](int) { smsGroup(); });
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(smsButton_, 0, wxRIGHT, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // Equal stretch above and below the button row keeps it vertically centred at any height.
    column->AddStretchSpacer();
    column->Add(line, 0, wxALIGN_RIGHT);
    column->AddStretchSpacer();
    SetSizer(column);
    // The bar is as high as its picture, or 24 when the picture failed to load; -1 leaves the
    // width open.
    SetMinSize(wxSize(-1, background_.IsOk() ? background_.GetLogicalSize().y : 24));
    Bind(wxEVT_PAINT, &ContactsSeparatorItem::OnPaint, this);
}

void ContactsSeparatorItem::SetLabel(const wxString& label) {
    if (label == label_) return;
    label_ = label;
    wxWindow::SetLabel(label);
    Refresh();
}

void ContactsSeparatorItem::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (gc) {
        // The plain fill goes first, so it shows wherever the picture is missing, transparent or
        // too short.
        gc->SetBrush(wxBrush(fill_));
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->DrawRectangle(0, 0, size.x, size.y);
        if (background_.IsOk())
            gc->DrawBitmap(background_, 0, 0, size.x, background_.GetLogicalSize().y);
    }
    dc.SetFont(font_);
    dc.SetTextForeground(textColour_);
    const wxSize text = dc.GetTextExtent(label_);
    // Centres the title vertically: a bar 24 high with text 16 high puts it at y = 4.
    dc.DrawText(label_, 5, (size.y - text.y) / 2);
}

}  // namespace gui
