#include "toolkit/textctrlex.h"

#include <wx/utils.h>
#include <boost/signals2/signal.hpp>

#include "orliskutils/logstatement.h"
#include "toolkit/accessibility.h"

namespace gui {

namespace {

orlisk::LogChannel g_textCtrlExChannel(L"gui");

constexpr int kCtrlA = 1;  // the character Ctrl+A produces

}  // namespace

struct TextCtrlEx::DownKeySignal {
    boost::signals2::signal<void()> signal;
};

wxBEGIN_EVENT_TABLE(TextCtrlEx, wxTextCtrl)
    EVT_CHAR(TextCtrlEx::OnChar)
    EVT_KEY_DOWN(TextCtrlEx::OnChar)
    EVT_NAVIGATION_KEY(TextCtrlEx::OnNavigationKey)
    EVT_SET_FOCUS(TextCtrlEx::OnSetFocus)
    EVT_KILL_FOCUS(TextCtrlEx::OnKillFocus)
    EVT_LEFT_UP(TextCtrlEx::OnMouseUp)
    EVT_RIGHT_UP(TextCtrlEx::OnMouseUp)
    EVT_MIDDLE_UP(TextCtrlEx::OnMouseUp)
wxEND_EVENT_TABLE()

TextCtrlEx::TextCtrlEx(wxWindow* parent, wxWindowID id, const wxString& value,
                       const wxPoint& position, const wxSize& size, long style,
                       const wxValidator& validator, const wxString& name, const wxString& hint)
    : wxTextCtrl(parent, id, value, position, size, style | wxTE_PROCESS_ENTER, validator, name),
      downKey_(std::make_unique<DownKeySignal>()),
      hint_(hint) {
    // GTK does not let programs paint into its entries; its placeholder text is the hint.
    SetHint(hint_);
    // GTK keeps the hint from screen readers: it names the field.
    gui::DescribeAccessible(*this,
                            {.role = gui::AccessibleRole::Text, .name = [this] { return hint_; }});
}

TextCtrlEx::~TextCtrlEx() = default;

boost::signals2::connection TextCtrlEx::ConnectDownKey(const std::function<void()>& slot) {
    return downKey_->signal.connect(slot);
}

void TextCtrlEx::OnChar(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    ORLISK_LOG(g_textCtrlExChannel, orlisk::sev::trace) << L"TextCtrlEx::OnChar " << code;
    // Key-down events carry the letter, character events the control character.
    const bool ctrlA = code == kCtrlA || (code == 'A' && event.GetEventType() == wxEVT_KEY_DOWN);
    if (ctrlA && event.ControlDown()) {
        SelectAll();
        return;
    }
    if (code == WXK_ESCAPE) {
        SelectAll();
        event.Skip();
        return;
    }
    if (code == WXK_DOWN) {
        downKey_->signal();
        return;
    }
    event.Skip();
}

void TextCtrlEx::OnNavigationKey(wxNavigationKeyEvent& event) {
    ORLISK_LOG(g_textCtrlExChannel, orlisk::sev::trace)
        << L"TextCtrlEx::OnNavigationKey fromTab=" << (event.IsFromTab() ? 1 : 0);
    const bool arrowHeld = wxGetKeyState(WXK_UP) || wxGetKeyState(WXK_DOWN);
    if (event.IsFromTab() || (arrowHeld && event.GetCurrentFocus() == this)) event.Skip();
}

void TextCtrlEx::OnSetFocus(wxFocusEvent& event) {
    focused_ = true;
    event.Skip();
}

void TextCtrlEx::OnKillFocus(wxFocusEvent& event) {
    selectAllDone_ = false;
    focused_ = false;
    event.Skip();
}

void TextCtrlEx::OnMouseUp(wxMouseEvent& event) {
    if (!selectAllDone_) {
        SelectAll();
        selectAllDone_ = true;
    }
    event.Skip();
}

}  // namespace gui
