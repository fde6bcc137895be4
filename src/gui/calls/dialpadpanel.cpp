#include "calls/dialpadpanel.h"

#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textwrapper.h>

#include "engine/core/ilocalcallmanager.h"
#include "platform/asyncexec.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

constexpr int kTextWidth = 180;
constexpr int kKeyBorder = 8;
// What GTK puts between and around the lines of a label beyond the font's own height [px].
constexpr int kTextLeading = 6;
constexpr char kKeyCharacters[] = "0123456789*#";
// The image base name of each key value.
const std::wstring kKeyImages[DialPadPanel::kKeys] = {L"0", L"1", L"2", L"3", L"4",    L"5",
                                                      L"6", L"7", L"8", L"9", L"star", L"hash"};
// A text broken into lines of at most kTextWidth pixels in a window's font.
struct LineBreaker final : wxTextWrapper {
    LineBreaker(wxWindow* window, const wxString& source) { Wrap(window, source, kTextWidth); }
    void OnOutputLine(const wxString& line) override { text += line; }
    void OnNewLine() override { text += '\n'; }
    wxString text;
};

// Rows of the keypad, top to bottom.
constexpr int kRows[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 0, 11}};

}  // namespace

DialPadPanel::DialPadPanel(wxWindow* parent, mdl::ILocalCallManager* localCalls)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      localCalls_(localCalls) {
    auto* box = new wxBoxSizer(wxVERTICAL);
    display_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                              wxSize(kTextWidth, -1), wxTE_READONLY, wxDefaultValidator, "text");
    box->Add(display_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    box->Add(5, 5);
    auto* explanation = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                         wxDefaultSize, 0, "staticText");
    // Broken into lines and measured here, so that its height is known before it is shown.
    const LineBreaker lines(
        explanation, wxGetTranslation("The keypad is used for sending tones to the active call"));
    explanation->SetLabel(lines.text);
    wxClientDC measure(explanation);
    measure.SetFont(explanation->GetFont());
    explanation->SetMinSize(
        wxSize(kTextWidth, measure.GetMultiLineTextExtent(lines.text).y + kTextLeading));
    auto* explanationRow = new wxBoxSizer(wxHORIZONTAL);
    explanationRow->Add(explanation, 0, wxALIGN_CENTER_VERTICAL);
    box->Add(explanationRow, 1, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
    for (int row = 0; row < 4; ++row) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        for (int keyValue : kRows[row])
            line->Add(CreateKeyButton(kKeyImages[keyValue], keyValue), 0, wxALL, kKeyBorder);
        int border = wxLEFT | wxRIGHT;
        if (row == 0) border |= wxTOP;
        if (row == 3) border |= wxBOTTOM;
        box->Add(line, 0, wxALIGN_CENTER_HORIZONTAL | border, 5);
    }
    // GTK gives no focus to a hidden widget, and a read-only entry reports no typed characters:
    // the catcher is shown, one pixel big, outside the sizer and behind the display, and
    // editable, though nothing typed ever reaches it (OnKeyChar consumes every character).
    input_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(1, 1), wxNO_BORDER,
                            wxDefaultValidator, "text");
    input_->Lower();
    SetSizer(box);
    box->SetSizeHints(this);

    Bind(wxEVT_BUTTON, &DialPadPanel::OnKeyButton, this, 0, kKeys - 1);
    input_->Bind(wxEVT_CHAR, &DialPadPanel::OnKeyChar, this);
    display_->Bind(wxEVT_SET_FOCUS, &DialPadPanel::OnFocusGained, this);
    Bind(wxEVT_SET_FOCUS, &DialPadPanel::OnFocusGained, this);
    focusTimer_ = std::make_unique<mdl::AsyncExec>([this] { FocusInput(); }, 0, true);
}

DialPadPanel::~DialPadPanel() = default;

wxBitmapButtonEx* DialPadPanel::CreateKeyButton(const std::wstring& imageBase, int keyValue) {
    IResourceLoader2& resources = GetResourceLoader();
    auto* button = new wxBitmapButtonEx(
        this, keyValue, resources.GetBitmap(imageBase + L"_n.png", wxBITMAP_TYPE_PNG),
        wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    button->SetBitmapFocus(resources.GetBitmap(imageBase + L"_n.png", wxBITMAP_TYPE_PNG));
    button->SetBitmapPressed(resources.GetBitmap(imageBase + L"_p.png", wxBITMAP_TYPE_PNG));
    button->SetBitmapCurrent(resources.GetBitmap(imageBase + L"_o.png", wxBITMAP_TYPE_PNG));
    keys_[keyValue] = button;
    return button;
}

void DialPadPanel::OnKeyButton(wxCommandEvent& event) {
    const int keyValue = event.GetId();
    if (keyValue < 0 || keyValue >= kKeys) return;
    if (localCalls_ != nullptr) localCalls_->SendDtmf(keyValue);
    display_->AppendText(wxString(kKeyCharacters[keyValue]));
    FocusInput();
}

int DialPadPanel::KeyValueOf(int keyCode) {
    if (keyCode == '#' || keyCode == '/') return kHash;
    if (keyCode == '*') return kStar;
    if (keyCode >= '0' && keyCode <= '9') return keyCode - '0';
    if (keyCode >= WXK_NUMPAD0 && keyCode <= WXK_NUMPAD9) return keyCode - WXK_NUMPAD0;
    return -1;
}

// The character never reaches the catcher: a mapped key clicks its button, any other is
// dropped.
void DialPadPanel::OnKeyChar(wxKeyEvent& event) {
    const int keyValue = KeyValueOf(event.GetKeyCode());
    if (keyValue < 0) return;
    wxBitmapButtonEx* button = keys_[keyValue];
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

void DialPadPanel::FocusInput() {
    if (input_ != nullptr) input_->SetFocus();
}

void DialPadPanel::OnFocusGained(wxFocusEvent& event) {
    event.Skip();
    FocusInput();
}

wxString DialPadPanel::GetDisplayText() const { return display_->GetValue(); }

}  // namespace gui
