#include "gui/desktop/f8dialhook.h"

#include <stdexcept>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "gui/desktop/x11keygrab.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace gui {

namespace {

orlisk::LogChannel g_f8Channel(L"general");

constexpr const wchar_t* kSetting = L"/general/use-F8-key-to-dial";

// The PRIMARY selection's text; empty when nothing (or no text) is selected.
std::wstring PrimarySelectionText() {
    wxTheClipboard->UsePrimarySelection(true);
    std::wstring text;
    if (!wxTheClipboard->Open()) {
        ORLISK_LOG(g_f8Channel, orlisk::sev::warning) << L"Could not open the selection";
    } else {
        wxTextDataObject data;
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data))
            text = data.GetText().ToStdWstring();
        else
            ORLISK_LOG(g_f8Channel, orlisk::sev::info) << L"Could not get selection text";
        wxTheClipboard->Close();
    }
    wxTheClipboard->UsePrimarySelection(false);
    return text;
}

}  // namespace

F8DialHook::F8DialHook(mdl::ISettingsManager& settings,
                       std::function<void(const std::wstring&)> handleUri)
    : settings_(settings), handleUri_(std::move(handleUri)) {
    Apply();
    settingChanged_ = settings_.ConnectSettingChanged(kSetting, [this] { Apply(); });
}

F8DialHook::~F8DialHook() = default;

void F8DialHook::Apply() {
    const bool on = settings_.GetBool(kSetting, false);
    if (on && !grab_) {
        try {
            grab_ = std::make_unique<X11KeyGrab>(
                "F8", [this] { OnSelectedTextCopiedToClipboardWithF8Key(); });
            ORLISK_LOG(g_f8Channel, orlisk::sev::info) << L"F8 dialling on";
        } catch (const std::runtime_error& e) {
            // The next change of the setting tries again.
            ORLISK_LOG(g_f8Channel, orlisk::sev::warning) << L"F8 dialling: " << e.what();
        }
    } else if (!on && grab_) {
        grab_.reset();
        pendingDial_.reset();
        ORLISK_LOG(g_f8Channel, orlisk::sev::info) << L"F8 dialling off";
    }
}

void F8DialHook::OnSelectedTextCopiedToClipboardWithF8Key() {
    ORLISK_LOG(g_f8Channel, orlisk::sev::debug)
        << L"DialcraftApp::OnSelectedTextCopiedToClipboardWithF8Key";
    pendingDial_.reset();
    pendingDial_ =
        std::make_unique<mdl::AsyncExec>([this] { DialNumberInClipboard(); }, kDialDelayMs, true);
}

void F8DialHook::DialNumberInClipboard() {
    ORLISK_LOG_EXECUTION_TIME(g_f8Channel, orlisk::sev::debug);
    const std::wstring text = PrimarySelectionText();
    if (text.empty()) return;
    ORLISK_LOG(g_f8Channel, orlisk::sev::info) << L"Dialing: " << text;
    handleUri_(L"callto:" + text);
}

}  // namespace gui
