#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <boost/signals2/connection.hpp>

#include "chat/textctrl.h"

class wxBoxSizer;
class wxButton;
class wxClipboardTextEvent;
class wxPanel;
class wxStaticText;

namespace mdl {
class AsyncExec;
class IAlertHandler;
class IAppSettingsManager;
class IImChannel;
}  // namespace mdl

namespace gui {

class UserAttention;

// The window of one chat with one colleague: a header with the peer's name and presence, the
// conversation (blocks of messages under their sender, the peer's typing notice, a time line 30 s
// after the last message), the older-version notice and the input field with its Send button.
// It owns its channel and deletes it when destroyed, which tells the chat window manager through
// the channel's closed signal. Made, sized and shown by the manager; top-level, so the toolkit
// owns it. GUI thread only.
class ImFrame : public wxFrame {
public:
    static constexpr int kHistoryId = 6999;
    static constexpr int kInputId = 7099;
    static constexpr int kSendButtonId = 7199;
    static constexpr int kCloseFrameId = 5201;
    static constexpr int kTimeLineDelayMs = 30000;
    static constexpr int kScrollDelayMs = 100;
    static constexpr int kCascadeLimit = 6;
    static constexpr const wchar_t* kGeometryName = L"imframe";

    // What the window reaches beyond its channel; each lives longer than the window.
    struct Services {
        mdl::IAppSettingsManager* settings = nullptr;
        mdl::IAlertHandler* alerts = nullptr;
    };

    // Takes the channel; `mainView` (may be null) picks the display the window cascades on.
    ImFrame(std::unique_ptr<mdl::IImChannel> channel, const Services& services, wxWindow* mainView,
            wxWindowID id, const wxString& title, const wxPoint& position, const wxSize& size,
            long style, const wxString& name);
    ~ImFrame() override;
    ImFrame(const ImFrame&) = delete;
    ImFrame& operator=(const ImFrame&) = delete;

    mdl::IImChannel& GetChannel() const { return *channel_; }
    wxTextCtrl* GetHistory() const { return history_; }
    wxTextCtrl* GetInput() const { return input_; }
    wxButton* GetSendButton() const { return sendButton_; }
    wxStaticText* GetOldChatNotice() const { return oldChatNotice_; }
    // The peer's name above the conversation.
    wxStaticText* GetHeaderName() const { return headerName_; }
    wxStaticText* GetHeaderPresence() const { return headerPresence_; }
    bool IsFlashing() const;
    bool HasPendingTimeLine() const { return static_cast<bool>(pendingTimeLine_); }
    // The name the user's own messages go under: the provisioned display name, else the
    // provisioned user id, else the login name.
    static std::wstring OwnName();

private:
    void CreateControls();
    void CreateHeader(wxPanel* panel, wxBoxSizer* sizer);
    void InitTextStyles();

    // The conversation (imframehistory.cpp).
    void AppendMessage(const std::wstring& sender, const std::wstring& text);
    // Gives the links in `text`, appended at `start`, the link colour.
    void ShowLinks(long start, const std::wstring& text);
    void AppendNotice(const std::wstring& text, const wxTextAttr& style, bool forceHeading);
    void ShowTypingNotice();
    void RemoveTypingNotice();
    void ScrollToEnd();
    void ScrollHistoryDown();
    void ScheduleTimeLine(const wchar_t* format);
    void RestartTimeLineTimer();
    void ShowTimeLine(const std::wstring& text);

    void Send();
    void UpdateFrameIcon();
    void UpdateTitle();
    void UpdateOldChatNotice();
    std::wstring OldChatText() const;
    void UpdateInputEnabled();
    void UpdateHeader();
    static std::wstring ActivityName(const std::wstring& activity);
    std::wstring PeerName() const;

    void OnMessageReceived(const std::wstring& text);
    void OnDeliveryFailed(int code, const std::wstring& text);
    void OnPeerComposing();
    void OnPeerComposingStopped();
    void OnPresenceChanged();
    void OnPeerChanged();

    void OnHistoryUrl(wxTextUrlEvent& event);
    void OnHistoryChar(wxKeyEvent& event);
    void OnInputChar(wxKeyEvent& event);
    void OnInputKeyDown(wxKeyEvent& event);
    void OnSendButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnInputTextChanged(wxCommandEvent& event);
    void OnCloseFrameCommand(wxCommandEvent& event);
    void OnInputPaste(wxClipboardTextEvent& event);
    // Gives the input field the focus and hands it `event` when it took it; false otherwise.
    bool RedirectToInput(wxKeyEvent& event);

    Services services_;
    wxTextAttr headingStyle_;
    wxTextAttr messageStyle_;
    wxTextAttr timeLineStyle_;
    wxTextAttr typingStyle_;
    wxButton* sendButton_ = nullptr;
    wxStaticText* oldChatNotice_ = nullptr;
    wxStaticText* headerName_ = nullptr;
    wxStaticText* headerPresence_ = nullptr;
    wxStaticText* headerAddress_ = nullptr;
    orlisk::TextCtrl<wxTextCtrl>* history_ = nullptr;
    orlisk::TextCtrl<wxTextCtrl>* input_ = nullptr;
    std::wstring lastSender_;
    std::unique_ptr<mdl::AsyncExec> timeLineTimer_;
    std::unique_ptr<mdl::AsyncExec> scrollTimer_;
    std::function<void()> pendingTimeLine_;
    std::vector<boost::signals2::scoped_connection> connections_;
    std::unique_ptr<mdl::IImChannel> channel_;
    bool peerTyping_ = false;
    long typingNoticeStart_ = -1;
    std::unique_ptr<UserAttention> attention_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
