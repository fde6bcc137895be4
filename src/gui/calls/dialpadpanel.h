#pragma once

#include <array>
#include <memory>
#include <string>

#include <wx/panel.h>

class wxBitmapButtonEx;
class wxTextCtrl;

namespace mdl {
class AsyncExec;
class ILocalCallManager;
}  // namespace mdl

namespace gui {

// The keypad's content: a read-only display line, one line of explanation, the twelve keys and
// an input catcher that keeps the keyboard focus, so that a typed key works like a click. A key
// sends its DTMF tone to every call on this computer and appends its character to the display.
// A child of the keypad frame; GUI thread only.
class DialPadPanel final : public wxPanel {
public:
    // Key values: 0 to 9 the digits, 10 "*", 11 "#"; each is its button's window id.
    static constexpr int kStar = 10;
    static constexpr int kHash = 11;
    static constexpr int kKeys = 12;

    // The local call manager may be null (no account): the display then only grows.
    DialPadPanel(wxWindow* parent, mdl::ILocalCallManager* localCalls);
    ~DialPadPanel() override;

    void OnKeyButton(wxCommandEvent& event);
    void OnKeyChar(wxKeyEvent& event);
    void FocusInput();

    // The key value a typed key code stands for; -1 for none.
    static int KeyValueOf(int keyCode);
    wxString GetDisplayText() const;
    wxTextCtrl* GetDisplay() const { return display_; }
    wxTextCtrl* GetInputCatcher() const { return input_; }
    wxBitmapButtonEx* GetKeyButton(int keyValue) const { return keys_[keyValue]; }

private:
    wxBitmapButtonEx* CreateKeyButton(const std::wstring& imageBase, int keyValue);
    void OnFocusGained(wxFocusEvent& event);

    mdl::ILocalCallManager* localCalls_;
    std::array<wxBitmapButtonEx*, kKeys> keys_{};
    wxTextCtrl* display_ = nullptr;
    wxTextCtrl* input_ = nullptr;
    std::unique_ptr<mdl::AsyncExec> focusTimer_;
};

}  // namespace gui
