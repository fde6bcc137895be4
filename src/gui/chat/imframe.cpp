/*
 * Runs one chat window: typed text goes to the channel, and the signals of the channel, the
 * contact and its presence come back as changes to the conversation, title, header and input
 * field. The constructor builds the controls before it connects a signal, because the handlers use
 * them. Sent and received messages both pass through AppendMessage and then schedule a time line,
 * which further typing postpones. Keys that arrive while another control has the focus are steered
 * to the input field.
 */
#include "chat/imframe.h"

#include <gdk/gdk.h>
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "desktop/windowgeometry.h"
#include "desktop/windowplacement.h"
#include "engine/calls/ialerthandler.h"
#include "engine/core/contact.h"
#include "engine/core/iremotesettings.h"
#include "engine/messaging/iimchannel.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sip_manager/ua/presentity.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/userattention.h"

namespace gui {
namespace {

orlisk::LogChannel windowChannel(L"windowh");

// Shared by every chat window of the process, so new windows step down and right.
int cascadeCounter = 0;

// A character event reports Ctrl with a letter as the letter's place in the alphabet: A is 1, C is
// 3.
constexpr int kCtrlA = 1;
constexpr int kCtrlC = 3;

// A text without a translation comes back as it was given, so the English literals double as the
// fallback.
std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

// getpwuid_r also returns 0 when the user has no entry and then leaves the result null, hence both
// tests. The name points into the local buffer and is copied before the buffer goes. A failure
// gives an empty name.
std::wstring LoginName() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return wxString(found->pw_name).ToStdWstring();
    return L"";
}

// Null while the services or the remote settings are absent, so each caller checks before use.
const mdl::IRemoteSettings* RemoteSettings() {
    IGuiServices* services = GetGuiServices();
    return services ? services->GetRemoteSettings() : nullptr;
}

}  // namespace

wxBEGIN_EVENT_TABLE(ImFrame, wxFrame)
    EVT_CLOSE(ImFrame::OnClose)
    EVT_ACTIVATE(ImFrame::OnActivate)
    EVT_TEXT(ImFrame::kInputId, ImFrame::OnInputTextChanged)
    EVT_TEXT_URL(ImFrame::kHistoryId, ImFrame::OnHistoryUrl)
    EVT_KEY_DOWN(ImFrame::OnInputKeyDown)
    EVT_MENU(ImFrame::kCloseFrameId, ImFrame::OnCloseFrameCommand)
    EVT_TEXT_PASTE(ImFrame::kInputId, ImFrame::OnInputPaste)
wxEND_EVENT_TABLE()

ImFrame::ImFrame(std::unique_ptr<mdl::IImChannel> channel, const Services& services,
                 wxWindow* mainView, wxWindowID id, const wxString& title, const wxPoint& position,
                 const wxSize& size, long style, const wxString& name)
    : wxFrame(nullptr, id, title, position, size, style, name),
      services_(services),
      channel_(std::move(channel)),
      attention_(std::make_unique<UserAttention>(this)) {
    SetMinSize(wxSize(400, 300));
    CreateControls();
    UpdateFrameIcon();
    UpdateTitle();
    UpdateOldChatNotice();
    UpdateHeader();
    // The handlers capture this window by plain pointer; the scoped connections cut them off when
    // the window goes.
    connections_.emplace_back(channel_->ConnectMessageReceived(
        [this](const std::wstring& text) { OnMessageReceived(text); }));
    connections_.emplace_back(channel_->ConnectMessageFailed(
        [this](int code, const std::wstring& text) { OnDeliveryFailed(code, text); }));
    connections_.emplace_back(channel_->ConnectRemoteComposing([this] { OnPeerComposing(); }));
    connections_.emplace_back(
        channel_->ConnectRemoteComposingStopped([this] { OnPeerComposingStopped(); }));
    // A contact may have no presentity. The window then follows only the contact's own change
    // signal.
    if (const auto presentity = channel_->GetContact()->GetPresentity())
        connections_.emplace_back(
            presentity->ConnectDocumentChanged([this] { OnPresenceChanged(); }));
    connections_.emplace_back(channel_->GetContact()->ConnectChanged([this] { OnPeerChanged(); }));
    // AppendMessage and the notices write with these styles, so they have to be filled before the
    // first text arrives.
    InitTextStyles();
    Layout();
    // The stored size first: the cascade keeps the window inside the work area by its size.
    if (services_.settings != nullptr) RestoreWindowSize(*services_.settings, kGeometryName, this);
    PlaceCascaded(this, mainView, cascadeCounter, kCascadeLimit);
}

ImFrame::~ImFrame() {
    attention_.reset();
    // The channel's closed signal tells the manager this window is going.
    channel_.reset();
    connections_.clear();
    timeLineTimer_.reset();
    scrollTimer_.reset();
}

// The pointer is null once the destructor has reset it; the window then counts as not flashing.
bool ImFrame::IsFlashing() const { return attention_ && attention_->IsFlashing(); }

void ImFrame::CreateControls() {
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxBORDER_NONE | wxTAB_TRAVERSAL, "panel");
    frameSizer->Add(panel, 1, wxEXPAND);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    CreateHeader(panel, sizer);
    sizer->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                                "staticLine"),
               0, wxEXPAND);
    // Read-only bars the user's typing, while AppendText from the program still works.
    history_ = new orlisk::TextCtrl<wxTextCtrl>(
        panel, kHistoryId, wxEmptyString, wxDefaultPosition, wxSize(150, 150),
        wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxTE_AUTO_URL | wxBORDER_NONE,
        wxDefaultValidator, "text");
    // The conversation alone in this column has a proportion of 1, so it takes up the spare height
    // when the window grows.
    sizer->Add(history_, 1, wxEXPAND);
    // The peer's name is no mnemonic.
    oldChatNotice_ = new wxStaticText(panel, wxID_ANY, wxControl::EscapeMnemonics(OldChatText()),
                                      wxDefaultPosition, wxDefaultSize,
                                      wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "staticText");
    sizer->Add(oldChatNotice_, 0, wxEXPAND | wxALL, 5);
    sizer->Add(new wxStaticLine(panel), 0, wxEXPAND);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    input_ = new orlisk::TextCtrl<wxTextCtrl>(
        panel, kInputId, wxEmptyString, wxDefaultPosition, wxSize(150, 40),
        wxTE_MULTILINE | wxTE_WORDWRAP | wxVSCROLL | wxBORDER_NONE, wxDefaultValidator, "text");
    row->Add(input_, 1, wxEXPAND | wxTOP | wxBOTTOM, 5);
    sendButton_ = new wxButton(panel, kSendButtonId, Tr(L"Send"), wxDefaultPosition, wxDefaultSize,
                               0, wxDefaultValidator, "button");
    sendButton_->SetToolTip(Tr(L"Send Message"));
    // The field starts empty; OnInputTextChanged enables the button with the first text.
    sendButton_->Disable();
    row->Add(sendButton_, 0, wxALIGN_CENTRE | wxLEFT | wxRIGHT | wxTOP, 5);
    sizer->Add(row, 0, wxEXPAND);
    sizer->AddSpacer(5);
    panel->SetSizer(sizer);
    SetSizer(frameSizer);

    // The panel is the first parent a link event of the conversation reaches, and as the handler
    // does not skip it, the event ends here.
    panel->Bind(wxEVT_TEXT_URL, &ImFrame::OnHistoryUrl, this, kHistoryId);
    panel->Bind(wxEVT_BUTTON, &ImFrame::OnSendButton, this, kSendButtonId);
    // Character events do not travel up to parent windows, so they are bound on the two text
    // controls themselves.
    history_->Bind(wxEVT_CHAR, &ImFrame::OnHistoryChar, this);
    input_->Bind(wxEVT_CHAR, &ImFrame::OnInputChar, this);
    input_->SetFocus();
}

// The peer's name, presence and address above the conversation, in the skin's header colours.
void ImFrame::CreateHeader(wxPanel* panel, wxBoxSizer* sizer) {
    auto* header = new wxBoxSizer(wxVERTICAL);
    headerName_ = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    // Changing a copy of the label's own font keeps its face and size.
    wxFont bold = headerName_->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    headerName_->SetFont(bold);
    headerName_->SetForegroundColour(Palette::Current().Ink(L"imframe-headertext", *wxBLACK,
                                                            headerName_->GetBackgroundColour()));
    headerPresence_ = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    headerPresence_->SetForegroundColour(Palette::Current().Ink(
        L"imframe-notetext", wxColour(138, 138, 138), headerPresence_->GetBackgroundColour()));
    headerAddress_ = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    headerAddress_->SetForegroundColour(
        Palette::Current().Ink(L"imframe-detailtext-header", wxColour(150, 150, 150),
                               headerAddress_->GetBackgroundColour()));
    for (wxStaticText* line : {headerName_, headerPresence_, headerAddress_})
        header->Add(line, 0, wxLEFT | wxRIGHT | wxTOP, 4);
    header->AddSpacer(4);
    sizer->Add(header, 0, wxEXPAND);
}

// Fills the four style members through one table, whose rows refer to the members they set.
// Indents are in tenths of a millimetre: headings and the typing notice stand at 2.5 mm, messages
// and time lines at 5 mm, so a message sits to the right of its sender's heading.
void ImFrame::InitTextStyles() {
    struct Style {
        wxTextAttr& target;
        wxFontWeight weight;
        int indent;
        wxColour colour;
    };
    // The conversation's field has the theme's background: its texts stay readable on it.
    const Palette palette = Palette::Current();
    const wxColour background = history_->GetBackgroundColour();
    const wxColour grey = Palette::Readable(wxColour(128, 128, 128), background);
    for (const Style& style :
         {Style{headingStyle_, wxFONTWEIGHT_BOLD, 25,
                palette.Ink(L"imframe-heading-text-colour", *wxBLACK, background)},
          Style{messageStyle_, wxFONTWEIGHT_NORMAL, 50,
                palette.Ink(L"imframe-normal-text-colour", *wxBLACK, background)},
          Style{timeLineStyle_, wxFONTWEIGHT_NORMAL, 50, grey},
          Style{typingStyle_, wxFONTWEIGHT_NORMAL, 25, grey}}) {
        // Only the weight of the control's font changes: a whole font in a style would set
        // the conversation's text size apart from the rest of the window.
        style.target = history_->GetDefaultStyle();
        style.target.SetFontWeight(style.weight);
        style.target.SetTextColour(style.colour);
        style.target.SetLeftIndent(style.indent, 0);
        // This has to come last, because it replaces the whole set of flags, including those the
        // copied default style and the setters above turned on.
        style.target.SetFlags(wxTEXT_ATTR_FONT_WEIGHT | wxTEXT_ATTR_TEXT_COLOUR |
                              wxTEXT_ATTR_LEFT_INDENT);
    }
}

std::wstring ImFrame::PeerName() const { return channel_->GetContact()->GetDisplayName(); }

// Asked anew for each message, so a changed display name takes effect with the next one, which
// then gets a new heading because AppendMessage sees a different sender.
std::wstring ImFrame::OwnName() {
    if (const mdl::IRemoteSettings* remote = RemoteSettings()) {
        if (std::wstring name = remote->GetDisplayName(); !name.empty()) return name;
        if (std::wstring id = remote->GetUserId(L""); !id.empty()) return id;
    }
    return LoginName();
}

// The message is shown before the channel gets it, so a failure reported for it lands below it.
// Only a completely empty field is held back; a single space is sent.
void ImFrame::Send() {
    const std::wstring text = input_->GetValue().ToStdWstring();
    if (text.empty()) {
        input_->Clear();
        return;
    }
    AppendMessage(OwnName(), text);
    channel_->SendText(text, false);
    // Clearing fires a text event, so OnInputTextChanged disables the button and ends the
    // composing state.
    input_->Clear();
    input_->SetInsertionPoint(0);
    // The time is put into the text now, though the line appears later: a message sent at 14:05:50
    // and followed by no typing gets its line at 14:06:20, reading 14:05. A newer message replaces
    // a line still waiting.
    ScheduleTimeLine(L"Sent on %1%");
}

// Also runs in the constructor, so a failed load is only logged; an exception let through would
// keep the chat from opening.
void ImFrame::UpdateFrameIcon() {
    try {
        SetIcons(GetResourceLoader().GetIconBundle(L"App.ico", wxBITMAP_TYPE_ICO));
    } catch (const std::exception& e) {
        ORLISK_LOG(windowChannel, orlisk::sev::trace)
            << L"gui::ImFrame LoadIcon failed: " << e.what();
    }
}

// The name stands alone while the peer is there and active. Absence is tested before idleness, so
// a closed presence reads "Peer [Not available]" even if it is idle too.
void ImFrame::UpdateTitle() {
    const auto presentity = channel_->GetContact()->GetPresentity();
    const std::wstring name = PeerName();
    const wchar_t* state = nullptr;
    if (!presentity || !presentity->IsOpen())
        state = L"Not available";
    else if (presentity->IsIdle())
        state = L"Idle";
    SetTitle(state ? orlisk::FillPlaceholders(Tr(L"%1% [%2%]"), {name, Tr(state)}) : name);
}

// Without a presentity the notice stays as it was. Showing or hiding it changes the space the
// other controls get, so the callers run Layout afterwards.
void ImFrame::UpdateOldChatNotice() {
    const auto presentity = channel_->GetContact()->GetPresentity();
    if (!presentity) return;
    const mdl::IRemoteSettings* remote = RemoteSettings();
    oldChatNotice_->Show(!presentity->IsCollaborationCapable() && remote != nullptr &&
                         remote->IsFeatureEnabled(L"collaboration"));
}

std::wstring ImFrame::OldChatText() const {
    return orlisk::FillPlaceholders(Tr(L"%1% is using an older version of chat."), {PeerName()});
}

// Text typed before the peer went away stays in the disabled field. The button therefore looks at
// the text as well and comes back enabled with it.
void ImFrame::UpdateInputEnabled() {
    const auto presentity = channel_->GetContact()->GetPresentity();
    const bool open = presentity && presentity->IsOpen();
    input_->Enable(open);
    sendButton_->Enable(open && !input_->IsEmpty());
}

// The activity as the server names it ("available" reads "Available"); an activity the server
// does not list reads as its id.
std::wstring ImFrame::ActivityName(const std::wstring& activity) {
    const mdl::IRemoteSettings* remote = RemoteSettings();
    if (remote == nullptr) return activity;
    std::wstring name, icon, statusText;
    // Only the name is used; the call requires the other outputs.
    int availability = 0;
    remote->GetActivityInfo(activity, name, availability, icon, statusText, false, false, false,
                            false);
    return name;
}

void ImFrame::UpdateHeader() {
    const auto contact = channel_->GetContact();
    const auto presentity = contact->GetPresentity();
    // Names and notes are the peer's own text: never a mnemonic, never turned round.
    headerName_->SetLabelText(PeerName());
    std::wstring presence = Tr(L"Not available");
    if (presentity && presentity->IsOpen()) {
        const std::wstring activity = presentity->GetActivity();
        // An open presence without an activity counts as available: with the note "Back at 3" the
        // line reads "Available - Back at 3". A closed one shows neither activity nor note.
        presence = activity.empty() ? Tr(L"Available") : ActivityName(activity);
        if (const std::wstring note = presentity->GetNote(); !note.empty())
            presence += L" - " + note;
    }
    headerPresence_->SetLabelText(orlisk::NeutraliseBidiControls(presence));
    // The address is cleared when there is no presentity, so that an earlier one does not stay on
    // display.
    headerAddress_->SetLabelText(presentity
                                     ? orlisk::NeutraliseBidiControls(orlisk::Utf8ToWideString(
                                           presentity->GetUri().getAorNoPort()))
                                     : std::wstring());
}

void ImFrame::OnMessageReceived(const std::wstring& text) {
    AppendMessage(PeerName(), text);
    // An active window can still be minimised, so both are tested. The setting governs only the
    // flashing, not the call for the sound; without settings the window flashes. OnActivate ends
    // it.
    if (!IsActive() || IsIconized()) {
        if (services_.alerts != nullptr) services_.alerts->PlayChatSound();
        if (services_.settings == nullptr ||
            services_.settings->GetInt(L"/notifications/chat-visual", 1) == 1)
            attention_->StartFlashing();
    }
    ScheduleTimeLine(L"Received on %1%");
}

// The failure caption takes the sender's place, so the notice forms a block with a heading of its
// own, and the next message gets its sender's heading again. Several failures in a row share one
// caption.
void ImFrame::OnDeliveryFailed(int, const std::wstring& text) {
    AppendMessage(Tr(L"Couldn't deliver message"), wxGetTranslation(text).ToStdWstring());
}

void ImFrame::OnPeerComposing() {
    // The flag comes first because ShowTypingNotice does nothing without it. It also lets
    // AppendMessage and ShowTimeLine put the notice back below the text they add.
    peerTyping_ = true;
    ShowTypingNotice();
}

void ImFrame::OnPeerComposingStopped() {
    // With the flag still set, the next message would bring the notice back.
    peerTyping_ = false;
    RemoveTypingNotice();
}

// The name the lists or the peer's card give once the chat has begun replaces the one it
// began with; the lines already written keep theirs.
void ImFrame::OnPeerChanged() {
    UpdateTitle();
    UpdateHeader();
    oldChatNotice_->SetLabelText(OldChatText());
    // The new name can change the width of the labels, so they are placed again.
    Layout();
}

void ImFrame::OnPresenceChanged() {
    UpdateFrameIcon();
    UpdateTitle();
    UpdateOldChatNotice();
    UpdateInputEnabled();
    UpdateHeader();
    // Runs last, once the notice has been shown or hidden and the header texts are final.
    Layout();
}

void ImFrame::OnHistoryUrl(wxTextUrlEvent&) {
    // The conversation opened the link itself, once, on release; a second open here would
    // double it.
}

// A key pressed in the conversation moves the focus to the input field. Ctrl+A, Ctrl+C and Enter
// leave it, so that text can be selected and copied there. The event itself still goes on to the
// conversation.
void ImFrame::OnHistoryChar(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    if (code == kCtrlA)
        history_->SelectAll();
    else if (code != kCtrlC && code != WXK_RETURN && wxWindow::FindFocus() != input_)
        input_->SetFocus();
    event.Skip();
}

void ImFrame::OnInputChar(wxKeyEvent& event) {
    if (wxWindow::FindFocus() != input_) {
        // RedirectToInput sends the event through this handler a second time, now with the focus
        // in place, so that pass takes the normal path below.
        if (!RedirectToInput(event)) event.Skip();
        return;
    }
    if (event.GetKeyCode() == kCtrlA) input_->SelectAll();
    event.Skip();
    // A keystroke starts the full wait again: with 10 of the 30 seconds gone, a key moves a
    // waiting time line to 40 seconds after the message. Nothing happens when no line is waiting.
    RestartTimeLineTimer();
}

// Enter sends and is not skipped, so no line break enters the field; with Shift the event goes on
// and the control adds the line.
void ImFrame::OnInputKeyDown(wxKeyEvent& event) {
    const wxWindow* focus = wxWindow::FindFocus();
    if (focus == history_) {
        // The read-only conversation gets no characters from the input method: a letter typed
        // there goes on in the input field here.
        const guint32 c = gdk_keyval_to_unicode(event.GetRawKeyCode());
        // A key without a character, such as an arrow, converts to 0 and fails the first test.
        // Ctrl and Alt combinations are left to the conversation, so its shortcuts keep working.
        if (c >= WXK_SPACE && c != WXK_DELETE && !event.ControlDown() && !event.AltDown()) {
            input_->SetFocus();
            input_->WriteText(wxString(wxUniChar(c)));
            // Leaving without Skip keeps the same key from being handled again as a character.
            return;
        }
        event.Skip();
        return;
    }
    if (focus != input_) {
        if (!RedirectToInput(event)) event.Skip();
        return;
    }
    // The keypad's Enter has a code of its own and starts a new line, as Shift+Enter does.
    if (event.GetKeyCode() == WXK_RETURN && !event.ShiftDown())
        Send();
    else
        event.Skip();
    // After Send this only starts the new line's wait once more.
    RestartTimeLineTimer();
}

bool ImFrame::RedirectToInput(wxKeyEvent& event) {
    input_->SetFocus();
    // A window can decline the focus, for instance while it is disabled. Passing the event on
    // regardless would bring it back here without end, as OnInputChar redirects whenever the field
    // lacks the focus.
    if (wxWindow::FindFocus() != input_) return false;
    input_->GetEventHandler()->ProcessEvent(event);
    return true;
}

void ImFrame::OnSendButton(wxCommandEvent&) { Send(); }

void ImFrame::OnClose(wxCloseEvent& event) {
    channel_->StopComposing();
    // The geometry is read while the window still exists; Skip then lets the frame's default
    // handler destroy it.
    if (services_.settings != nullptr) SaveWindowGeometry(*services_.settings, kGeometryName, this);
    event.Skip();
}

// Coming to the front counts as having seen the message. Losing activation changes nothing here.
void ImFrame::OnActivate(wxActivateEvent& event) {
    if (event.GetActive()) {
        attention_->StopFlashing();
        input_->SetFocus();
    }
    event.Skip();
}

void ImFrame::OnInputTextChanged(wxCommandEvent& event) {
    const bool hasText = !input_->IsEmpty();
    // The program can change the text while the field is disabled, and the button must then stay
    // disabled.
    sendButton_->Enable(hasText && input_->IsEnabled());
    if (hasText) {
        // A temporary default item takes precedence over the lasting one, so it is looked at
        // first. The button is set only when it is not the default already, as this runs at each
        // text change.
        wxWindow* current = GetTmpDefaultItem() ? GetTmpDefaultItem() : GetDefaultItem();
        if (current != sendButton_) SetDefaultItem(sendButton_);
        // Called at each change that leaves text in the field, not just at the first.
        channel_->StartComposing();
    } else {
        channel_->StopComposing();
    }
    event.Skip();
}

void ImFrame::OnCloseFrameCommand(wxCommandEvent&) {
    // Destroy sends no close event, so OnClose does not run and the geometry has to be saved here.
    if (services_.settings != nullptr) SaveWindowGeometry(*services_.settings, kGeometryName, this);
    Destroy();
}

void ImFrame::OnInputPaste(wxClipboardTextEvent&) {
    // Only plain text reaches the input: the control's own paste never runs.
    if (!wxTheClipboard->Open()) return;
    // A clipboard without text, such as one holding a picture, leaves the field as it is.
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) input_->WriteText(data.GetText());
    }
    // Reached on each path after a successful Open; a clipboard left open would stay held by this
    // program.
    wxTheClipboard->Close();
}

}  // namespace gui
