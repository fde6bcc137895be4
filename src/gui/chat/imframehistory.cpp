// The conversation of the chat window: message blocks, notices, the typing notice, time lines
// and scrolling.
#include <algorithm>
#include <cwctype>

#include <wx/datetime.h>

#include "chat/imframe.h"
#include "chat/safelink.h"
#include "orliskutils/stringutils.h"
#include "platform/asyncexec.h"

namespace gui {
namespace {

// Stands in for the last sender after a notice, so that the next message starts a new block
// with its heading; no name can equal it.
constexpr const wchar_t* kNoSender = L"Yobananaboyyobananaboy";

}  // namespace

// The peer's text may carry direction controls that would turn it (and the lines after it)
// round: they are shown harmless.
void ImFrame::AppendMessage(const std::wstring& sender, const std::wstring& text) {
    RemoveTypingNotice();
    history_->AppendText(L"\n");
    if (sender != lastSender_) {
        if (!lastSender_.empty()) history_->AppendText(L"\n");
        history_->SetDefaultStyle(headingStyle_);
        history_->AppendText(orlisk::NeutraliseBidiControls(sender) + L": \n");
    }
    history_->SetDefaultStyle(messageStyle_);
    const long start = history_->GetLastPosition();
    const std::wstring shown = orlisk::NeutraliseBidiControls(text);
    history_->AppendText(shown);
    ShowLinks(start, shown);
    lastSender_ = sender;
    ShowTypingNotice();
    ScrollToEnd();
}

void ImFrame::ShowLinks(long start, const std::wstring& text) {
    // The message colour is laid over the toolkit's own link look, so the links that open (the
    // web's and mail's) get the link colour back; trailing punctuation ends the sentence, not
    // the link.
    constexpr const wchar_t* kSpace = L" \t\r\n";
    for (std::size_t at = text.find_first_not_of(kSpace); at != std::wstring::npos;) {
        std::size_t end = std::min(text.find_first_of(kSpace, at), text.size());
        const std::size_t next = text.find_first_not_of(kSpace, end);
        while (end > at && std::iswpunct(text[end - 1]) && text[end - 1] != L'/') --end;
        if (IsSafeLink(text.substr(at, end - at)))
            history_->SetStyle(start + static_cast<long>(at), start + static_cast<long>(end),
                               wxTextAttr(*wxBLUE));
        at = next;
    }
}

void ImFrame::AppendNotice(const std::wstring& text, const wxTextAttr& style, bool forceHeading) {
    history_->AppendText(L"\n");
    history_->SetDefaultStyle(style);
    history_->AppendText(text);
    history_->SetDefaultStyle(messageStyle_);
    if (forceHeading) lastSender_ = kNoSender;
    ScrollToEnd();
}

void ImFrame::ShowTypingNotice() {
    if (!peerTyping_ || typingNoticeStart_ >= 0) return;
    typingNoticeStart_ = history_->GetLastPosition();
    AppendNotice(L"\n" + orlisk::FillPlaceholders(wxGetTranslation(L"%1% is typing").ToStdWstring(),
                                                  {PeerName()}),
                 typingStyle_, false);
}

void ImFrame::RemoveTypingNotice() {
    if (typingNoticeStart_ < 0) return;
    history_->Remove(typingNoticeStart_, history_->GetLastPosition());
    typingNoticeStart_ = -1;
}

void ImFrame::ScrollToEnd() {
    if (scrollTimer_) {
        ScrollHistoryDown();
        scrollTimer_.reset();
    }
    // Once more when the control has laid the new text out.
    scrollTimer_ = std::make_unique<mdl::AsyncExec>(
        [this] {
            ScrollHistoryDown();
            scrollTimer_.reset();
        },
        kScrollDelayMs, true);
}

void ImFrame::ScrollHistoryDown() { history_->ShowPosition(history_->GetLastPosition()); }

void ImFrame::ScheduleTimeLine(const wchar_t* format) {
    const std::wstring now = wxDateTime::Now().Format(L"%Y-%m-%d %H:%M").ToStdWstring();
    const std::wstring text =
        orlisk::FillPlaceholders(wxGetTranslation(format).ToStdWstring(), {now});
    pendingTimeLine_ = [this, text] { ShowTimeLine(text); };
    timeLineTimer_.reset();
    RestartTimeLineTimer();
}

void ImFrame::RestartTimeLineTimer() {
    if (!pendingTimeLine_) return;
    timeLineTimer_ = std::make_unique<mdl::AsyncExec>(
        [this] {
            // The line clears itself from the pending slot while it runs.
            const auto line = pendingTimeLine_;
            if (line) line();
        },
        kTimeLineDelayMs, true);
}

void ImFrame::ShowTimeLine(const std::wstring& text) {
    RemoveTypingNotice();
    AppendNotice(text, timeLineStyle_, true);
    pendingTimeLine_ = nullptr;
    ShowTypingNotice();
}

}  // namespace gui
