#include "toolkit/texteditcontrol.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <boost/signals2/signal.hpp>

#include "orliskutils/stringutils.h"
#include "toolkit/accessibility.h"
#include "toolkit/palette.h"
#include "toolkit/taborder.h"

namespace gui {

namespace {

constexpr int kSelectAllChar = 1;  // the character Ctrl+A produces

}  // namespace

struct TextEditControl::TextChangedSignal {
    boost::signals2::signal<void(const std::wstring&)> signal;
};

wxBEGIN_EVENT_TABLE(TextEditControl, wxControl)
    EVT_ENTER_WINDOW(TextEditControl::OnEnterWindow)
    EVT_LEAVE_WINDOW(TextEditControl::OnLeaveWindow)
    EVT_LEFT_DOWN(TextEditControl::OnLeftDown)
    EVT_SET_FOCUS(TextEditControl::OnSetFocus)
    EVT_PAINT(TextEditControl::OnPaint)
    EVT_SIZE(TextEditControl::OnSize)
    EVT_SYS_COLOUR_CHANGED(TextEditControl::OnSysColourChanged)
wxEND_EVENT_TABLE()

TextEditControl::TextEditControl(wxWindow* parent, const wxBitmap& hoverBitmap, wxWindowID id,
                                 const wxString& value, const wxPoint& position, const wxSize& size,
                                 long, const wxValidator& validator, const wxString& name)
    : wxControl(parent, id, position, size, wxBORDER_NONE, validator, name),
      hoverBitmap_(hoverBitmap),
      placeholder_("< Enter Text >"),
      idleBackground_(parent->GetBackgroundColour()),
      value_(value),
      textChanged_(std::make_unique<TextChangedSignal>()) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::SetBackgroundColour(idleBackground_);
    if (value.empty()) SetValue(placeholder_);
    SetInitialSize(size);
    // The placeholder is no content: a screen reader reads what the field is for instead.
    DescribeAccessible(*this, {.role = AccessibleRole::Text, .name = [this] {
                                   if (editing_ || value_ != placeholder_) return GetValue();
                                   return idleToolTip_.empty() ? placeholder_ : idleToolTip_;
                               }});
}

TextEditControl::~TextEditControl() = default;

boost::signals2::connection TextEditControl::ConnectTextChanged(
    const std::function<void(const std::wstring&)>& slot) {
    return textChanged_->signal.connect(slot);
}

void TextEditControl::SetPlaceholder(const wxString& text) {
    const bool shown = !editing_ && value_ == placeholder_;
    placeholder_ = text;
    if (shown) SetValue(placeholder_);
}

void TextEditControl::SetIdleToolTip(const wxString& text) {
    idleToolTip_ = text;
    if (!editing_) SetToolTip(idleToolTip_);
}

void TextEditControl::SetEditToolTip(const wxString& text) {
    editToolTip_ = text;
    if (editing_) SetToolTip(editToolTip_);
}

void TextEditControl::SetFocusable(bool focusable) {
    focusable_ = focusable;
    SetCanFocus(focusable);
    RefreshTabOrder(this);
}

void TextEditControl::SetFocus() {
    if (editing_)
        editor_->SetFocus();
    else if (editable_)
        BeginEditing(false);
    else
        wxControl::SetFocus();
}

bool TextEditControl::AcceptsFocus() const { return focusable_; }

bool TextEditControl::AcceptsFocusFromKeyboard() const { return focusable_; }

bool TextEditControl::SetBackgroundColour(const wxColour& colour) {
    idleBackground_ = colour;
    return wxControl::SetBackgroundColour(colour);
}

bool TextEditControl::SetFont(const wxFont& font) {
    paintFont_ = wxFont();
    return wxControl::SetFont(font);
}

void TextEditControl::SetValue(const wxString& value) {
    value_ = !editing_ && value.empty() ? placeholder_ : value;
    if (editor_) editor_->ChangeValue(value_);
    wxCommandEvent updated(wxEVT_TEXT, GetId());
    updated.SetEventObject(this);
    updated.SetString(value_);
    GetEventHandler()->ProcessEvent(updated);
    Refresh();
}

wxString TextEditControl::GetValue() const { return editor_ ? editor_->GetValue() : value_; }

void TextEditControl::SetEditable(bool editable) {
    SetFocusable(editable);
    editable_ = editable;
    if (!editable && editing_) EndEditing();
    Refresh();
}

wxTextCtrl* TextEditControl::GetEditor() const { return editor_; }

wxSize TextEditControl::DoGetBestSize() const {
    const wxFont font =
        GetFont().IsOk() ? GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    int width = 0;
    int height = 0;
    GetTextExtent("LPJ", &width, &height, nullptr, nullptr, &font);
    return wxSize(width + 2, height + 2);
}

void TextEditControl::BeginEditing(bool fromClick) {
    if (editing_) return;
    textBeforeEdit_ = value_;
    editing_ = true;
    hoverBandPainted_ = false;
    if (!editToolTip_.empty()) SetToolTip(editToolTip_);
    editor_ = new wxTextCtrl(this, wxID_ANY, value_ == placeholder_ ? wxString() : value_,
                             wxPoint(0, 0), GetClientSize(), wxBORDER_NONE);
    // The field as the theme draws its text fields, for the theme's text colour.
    editor_->SetBackgroundColour(Palette::Current().Window());
    editor_->SetFont(GetFont());
    editor_->Bind(wxEVT_CHAR, &TextEditControl::OnEditorChar, this);
    editor_->Bind(wxEVT_KEY_UP, &TextEditControl::OnEditorKeyUp, this);
    editor_->Bind(wxEVT_KILL_FOCUS, &TextEditControl::OnEditorKillFocus, this);
    // The field is read by what it is for; its text is its content.
    DescribeAccessible(*editor_, {.role = AccessibleRole::Text, .name = [this] {
                                      if (!editToolTip_.empty()) return editToolTip_;
                                      return idleToolTip_.empty() ? placeholder_ : idleToolTip_;
                                  }});
    wxControl::SetBackgroundColour(Palette::Current().Window());
    editor_->SetFocus();
    if (!editor_->IsEmpty() || !fromClick) editor_->SelectAll();
}

// Commits the text: reports it when it differs from the text editing began with.
void TextEditControl::EndEditing() {
    if (!editing_) return;
    const wxString text = editor_->GetValue();
    editing_ = false;
    wxTextCtrl* editor = editor_;
    editor_ = nullptr;
    editor->Unbind(wxEVT_KILL_FOCUS, &TextEditControl::OnEditorKillFocus, this);
    editor->Hide();
    editor->Destroy();
    value_ = text;
    wxControl::SetBackgroundColour(idleBackground_);
    SetToolTip(idleToolTip_);
    hoverBandPainted_ = false;
    if (text != textBeforeEdit_) textChanged_->signal(text.ToStdWstring());
    if (value_.empty()) SetValue(placeholder_);
    Refresh();
}

void TextEditControl::OnEnterWindow(wxMouseEvent& event) {
    if (editable_) {
        hover_ = true;
        Refresh();
        if (!editing_) SetCursor(wxCursor(wxCURSOR_HAND));
    } else {
        SetCursor(wxCursor(wxCURSOR_ARROW));
    }
    event.Skip();
}

void TextEditControl::OnLeaveWindow(wxMouseEvent& event) {
    if (editable_) {
        hover_ = false;
        if (!editing_) {
            hoverBandPainted_ = false;
            Refresh();
        }
    }
    event.Skip();
}

void TextEditControl::OnLeftDown(wxMouseEvent&) {
    if (!editable_) return;
    hoverBandPainted_ = false;
    SetCursor(wxCursor(wxCURSOR_IBEAM));
    BeginEditing(true);
    Refresh();
    // Consumed: the toolkit would otherwise move the focus from the new field to this control.
}

void TextEditControl::OnSetFocus(wxFocusEvent& event) {
    if (!editable_) return;
    event.Skip();
    // Moved on inside GTK's focus-in signal, the focus would be reported to screen readers as
    // staying on this control, which lost it: the field takes it once the signal is over.
    CallAfter([this] {
        if (FindFocus() == this) SetFocus();
    });
}

void TextEditControl::OnSize(wxSizeEvent& event) {
    if (editor_) editor_->SetSize(GetClientSize());
    // The toolkit also tells of a layout that kept the size; only a new size paints anew.
    if (event.GetSize() != shownSize_) Refresh();
    shownSize_ = event.GetSize();
    event.Skip();
}

void TextEditControl::OnEditorChar(wxKeyEvent& event) {
    if (event.GetKeyCode() == kSelectAllChar) {
        if (event.ControlDown()) editor_->SelectAll();
        return;
    }
    event.Skip();
}

// Enter reports the text but keeps editing; Escape brings back the text editing began with.
void TextEditControl::OnEditorKeyUp(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            if (editor_->GetValue() != textBeforeEdit_) {
                textBeforeEdit_ = editor_->GetValue();
                textChanged_->signal(textBeforeEdit_.ToStdWstring());
            }
            return;
        case WXK_ESCAPE: SetValue(textBeforeEdit_); return;
        default: event.Skip();
    }
}

void TextEditControl::OnEditorKillFocus(wxFocusEvent& event) {
    event.Skip();
    if (event.GetWindow() == this) return;  // handed straight back to the field
    // Ending here would destroy the field inside its own focus handler.
    CallAfter([this] { EndEditing(); });
}

void TextEditControl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    if (editing_) return;
    const bool band =
        hover_ && editable_ && hoverBitmap_.IsOk() && hoverBitmap_.GetLogicalSize().x > 0;
    if (band) DrawHoverBand(dc);
    if (!paintFont_.IsOk()) paintFont_ = GetFont();
    // A skin colour meant for a light background stays readable on a dark theme's.
    const wxColour ink = Palette::Readable(GetForegroundColour(), GetBackgroundColour());
    // The value is often a peer's note: it shows as it is stored, its direction controls
    // turning nothing round, and is edited as it is.
    const wxString shown = orlisk::NeutraliseBidiControls(value_.ToStdWstring());
    // Straight on the context: the DC would shape the text a second time for a bounding box
    // nothing here reads.
    if (wxGraphicsContext* context = dc.GetGraphicsContext()) {
        context->SetFont(paintFont_, ink);
        context->DrawText(shown, 1, 1);
    } else {
        dc.SetFont(paintFont_);
        dc.SetTextForeground(ink);
        dc.DrawText(shown, 1, 1);
    }
    hoverBandPainted_ = band;
}

void TextEditControl::OnSysColourChanged(wxSysColourChangedEvent& event) {
    // A new desktop theme can bring a new font: the next paint takes it from the style again.
    paintFont_ = wxFont();
    event.Skip();
}

// The bitmap tiled across the width, 2 pixels in from every edge; the last tile right-aligned.
void TextEditControl::DrawHoverBand(wxDC& dc) {
    const wxRect client(GetClientSize());
    const int tileWidth = hoverBitmap_.GetLogicalSize().x;
    const int tileHeight = client.height - 4;
    if (tileHeight <= 0) return;
    const wxBitmap tile(hoverBitmap_.ConvertToImage().Scale(tileWidth, tileHeight));
    for (int p = client.x + 2; p < client.width - 4; p += tileWidth) {
        const int x = p + tileWidth > client.width - 2 ? client.width - tileWidth - 2 : p;
        dc.DrawBitmap(tile, x, client.y + 2);
    }
}

}  // namespace gui
