#include "app/answerwithenter.h"

#include "orliskutils/logstatement.h"

namespace {

orlisk::LogChannel channel(L"general");

bool IsMouseButtonEvent(wxEventType type) {
    static const wxEventType kButtons[] = {wxEVT_LEFT_DOWN,   wxEVT_LEFT_UP,   wxEVT_LEFT_DCLICK,
                                           wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
                                           wxEVT_RIGHT_DOWN,  wxEVT_RIGHT_UP,  wxEVT_RIGHT_DCLICK,
                                           wxEVT_AUX1_DOWN,   wxEVT_AUX1_UP,   wxEVT_AUX1_DCLICK,
                                           wxEVT_AUX2_DOWN,   wxEVT_AUX2_UP,   wxEVT_AUX2_DCLICK};
    for (const wxEventType button : kButtons) {
        if (type == button) return true;
    }
    return false;
}

// Keys that move the focus or only modify another key: pressing them types nothing.
bool IsNavigationOrModifier(int keyCode) {
    switch (keyCode) {
        case WXK_TAB:
        case WXK_SHIFT:
        case WXK_CONTROL:
        case WXK_ALT:
        case WXK_WINDOWS_LEFT:
        case WXK_WINDOWS_RIGHT:
        case WXK_WINDOWS_MENU:
        case WXK_CAPITAL:
        case WXK_NUMLOCK:
        case WXK_SCROLL: return true;
        default: return false;
    }
}

}  // namespace

AnswerWithEnter::AnswerWithEnter(mdl::ILocalCallManager& calls, std::function<bool()> enabled)
    : enabled_(std::move(enabled)) {
    created_ = calls.ConnectCallCreated(
        [this](const mdl::ILocalCallChannel::ChannelPtr& call) { OnCallCreated(call); });
    terminated_ = calls.ConnectCallTerminated(
        [this](const mdl::ILocalCallChannel::ChannelPtr& call) { OnCallTerminated(call); });
}

int AnswerWithEnter::FilterEvent(const wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP || type == wxEVT_CHAR) {
        const int code = static_cast<const wxKeyEvent&>(event).GetKeyCode();
        if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER)
            return OnKey(kEnter) ? wxEventFilter::Event_Processed : wxEventFilter::Event_Skip;
        if (type == wxEVT_KEY_DOWN && !IsNavigationOrModifier(code)) Disarm();
    } else if (IsMouseButtonEvent(type)) {
        Disarm();
    }
    return wxEventFilter::Event_Skip;
}

void AnswerWithEnter::Disarm() {
    if (enabled_()) armed_ = false;
}

bool AnswerWithEnter::OnKey(int keyCode) {
    if (keyCode != kEnter || !armed_) return false;
    if (!enabled_()) return false;
    const auto call = candidate_.lock();
    if (!call || call->GetState() != mdl::ILocalCallChannel::kRinging) return false;
    armed_ = false;
    ORLISK_LOG(channel, orlisk::sev::info) << L"Answering " << call->GetName() << L" on Enter";
    call->Answer();
    return true;
}

void AnswerWithEnter::OnCallCreated(const mdl::ILocalCallChannel::ChannelPtr& call) {
    watched_[call->GetName()] = call->ConnectStateChanged(
        [this](const mdl::ILocalCallChannel::ChannelPtr& changed) { OnCallStateChanged(changed); });
}

void AnswerWithEnter::OnCallStateChanged(const mdl::ILocalCallChannel::ChannelPtr& call) {
    if (call->GetState() != mdl::ILocalCallChannel::kRinging) return;
    if (watched_.contains(call->GetName())) candidate_ = call;
    armed_ = true;
}

void AnswerWithEnter::OnCallTerminated(const mdl::ILocalCallChannel::ChannelPtr& call) {
    watched_.erase(call->GetName());
    armed_ = true;
}
