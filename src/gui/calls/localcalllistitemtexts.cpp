// The texts a local call row derives from its call: failure words, the status line, the initial
// target user and the duration.
#include <wx/intl.h>
#include <wx/stattext.h>

#include "calls/localcalllistitem.h"
#include "engine/calls/iintercomchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/session.h"

namespace gui {

namespace {

const wchar_t* RecordingWord(int recordingState) {
    switch (recordingState) {
        case 3: return L"Recording";
        case 2: return L"Record Starting";
        default: return L"Recording Stopping";
    }
}

}  // namespace

std::wstring LocalCallListItem::Tr(const std::wstring& text) {
    return wxGetTranslation(text).ToStdWstring();
}

void LocalCallListItem::GetFailureText(int status, const std::wstring& reason, FailureText& out) {
    struct Words {
        int status;
        const wchar_t* title;
        const wchar_t* sentence;
    };
    static const Words kWords[] = {
        {403, L"Forbidden", L"You are not authorized"},
        {404, L"Unknown user", L"The user is unknown"},
        {480, L"User unavailable", L"The user is unavailable"},
        {486, L"Busy", L"The user is busy"},
        {488, L"Incompatible media or encryption", L"Incompatible media or encryption"},
        {603, L"Declined", L"The user declined your call"},
    };
    // A request the caller ended himself is no failure to explain.
    if (status == 487) {
        out.title.clear();
        out.sentence.clear();
        return;
    }
    for (const Words& words : kWords) {
        if (words.status != status) continue;
        out.title = Tr(words.title);
        out.sentence = Tr(words.sentence);
        return;
    }
    out.title = Tr(L"Failed");
    out.sentence = Tr(L"The call failed");
    out.details = orlisk::FillPlaceholders(Tr(L"Received an error message: %1%\nReason: %2%"),
                                           {std::to_wstring(status), reason});
}

std::wstring LocalCallListItem::GetStatusText() const {
    std::wstring text = !m_statusOverride.empty() ? m_statusOverride : m_failureTitle;
    if (text.empty()) {
        text = Tr(m_channel->GetStateText());
        if (const int recording = m_channel->GetRecordingState(); recording != 0)
            text += L" (" + Tr(RecordingWord(recording)) + L")";
    }
    if (dynamic_cast<mdl::IIntercomChannel*>(m_channel.get()) != nullptr)
        text = Tr(L"Intercom ") + L"(" + text + L")";
    return text;
}

std::string LocalCallListItem::GetInitialTargetUser() const {
    const std::shared_ptr<mdl::Session> session = m_channel->GetSession();
    if (!session) return {};
    return session->GetOriginalTargetUser();
}

// A scan rather than a regular expression: the text comes from a caller's INVITE, and a regular
// expression engine that recurses per character lets a long name overflow the stack.
std::wstring LocalCallListItem::ExtractQuotedName(const std::wstring& text) {
    std::wstring name;
    std::size_t from = 0;
    while (true) {
        const std::size_t open = text.find(L'"', from);
        if (open == std::wstring::npos) break;
        const std::size_t close = text.find(L'"', open + 1);
        if (close == std::wstring::npos) break;
        // An empty pair is no match; its closing quote may open the next pair.
        if (close == open + 1) {
            from = close;
            continue;
        }
        name = text.substr(open + 1, close - open - 1);
        from = close + 1;
    }
    return name;
}

void LocalCallListItem::UpdateInitialTargetName() {
    const std::string target = GetInitialTargetUser();
    if (!target.empty()) m_initialTargetName = ExtractQuotedName(orlisk::Utf8ToWideString(target));
}

std::wstring LocalCallListItem::FormatDuration(const boost::posix_time::time_duration& duration) {
    const long long us = duration.total_microseconds();
    const long long hours = us / 3'600'000'000LL;
    const long long minutes = (us / 60'000'000LL) % 60;
    const long long seconds = (us / 1'000'000LL) % 60;
    wchar_t clock[64];
    std::swprintf(clock, 64, L"%02lld:%02lld:%02lld", hours, minutes, seconds);
    return Tr(L"Duration: ") + clock;
}

void LocalCallListItem::OnDurationChanged(const boost::posix_time::time_duration& duration) {
    m_durationTicker->Show(m_durationText, FormatDuration(duration));
}

}  // namespace gui
