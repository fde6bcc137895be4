// The chat window under Xvfb over a scripted conversation (the channel's side is the test's),
// its timers on virtual time: the conversation's blocks, the typing notice, time lines, the
// keys of the input field, paste, the context menu, links, presence and attention.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <boost/signals2/signal.hpp>

#include "chat/imframe.h"
#include "chattestkit.h"
#include "engine/core/contact.h"
#include "engine/core/remoteid.h"
#include "engine/core/settingschangeset.h"
#include "engine/messaging/iimchannel.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/settings/settingsmanager.h"
#include "kit/frametest.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/bodies/pidfdata.h"
#include "sip_manager/bodies/pidftuple.h"
#include "sip_manager/ua/presentity.h"
#include "sipstack/message/nameaddr.h"
#include "support/programwindows.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "toolkit/palette.h"

namespace {

using namespace std::chrono_literals;
using chattest::Presence;
using guitest::Pump;
using guitest::PumpUntil;

// bob as the chat sees him: his name and address, and the presence entity the test feeds.
class Peer final : public mdl::Contact {
public:
    // Name and address come from one name-addr string, so a test can vary the name while the
    // presentity, passed separately, stays the same.
    explicit Peer(std::shared_ptr<mdl::Presentity> presentity,
                  const char* nameAddr = "\"Bob Builder\" <sip:bob@lab.test>")
        : Contact(nullptr, mdl::RemoteId(sip::NameAddr(nameAddr), false)),
          presentity_(std::move(presentity)) {}
    // Hands out the fixture's own presentity, so a document the test sets on it reaches the
    // window.
    std::shared_ptr<mdl::Presentity> GetPresentity() override { return presentity_; }

private:
    std::shared_ptr<mdl::Presentity> presentity_;
};

// The conversation as the test drives it: what the window asked of it, and the peer's side
// raised on demand.
struct Conversation {
    // These records live in the fixture and not in the channel, because the window owns the
    // channel and destroys it; they stay readable after that.
    std::vector<std::wstring> sent;
    std::vector<std::string> composing;  // "start" or "stop", in order
    // Set by the channel's destructor, so it tells that the window has let go of its channel.
    bool closed = false;
    // Boost calls the slots before the raising call returns, which is why the tests can read the
    // history straight after raising one of these signals.
    boost::signals2::signal<void(const std::wstring&)> received;
    boost::signals2::signal<void(int, const std::wstring&)> failed;
    boost::signals2::signal<void()> peerComposing;
    boost::signals2::signal<void()> peerStopped;
};

// Joins the window to the fixture's Conversation: what the window asks is recorded there, and the
// signals a test raises there reach the slots the window connected. It keeps only a reference, so
// the Conversation must outlive it.
class ScriptedChannel final : public mdl::IImChannel {
public:
    ScriptedChannel(Conversation& conversation, std::shared_ptr<mdl::Contact> peer)
        : conversation_(conversation), peer_(std::move(peer)) {}
    // The closed signal goes out while the channel's members still exist. The flag follows, so a
    // test that waits for it knows that the slots have run.
    ~ScriptedChannel() override {
        closed_(this);
        conversation_.closed = true;
    }
    void SendText(const std::wstring& text, bool resend) override {
        // Fails any test in which the window resends a message, including the one that raises a
        // delivery failure.
        EXPECT_FALSE(resend);
        conversation_.sent.push_back(text);
    }
    std::shared_ptr<mdl::Contact> GetContact() const override { return peer_; }
    void StartComposing() override { conversation_.composing.push_back("start"); }
    void StopComposing() override { conversation_.composing.push_back("stop"); }
    Connection ConnectClosed(std::function<void(IImChannel*)> slot) override {
        return closed_.connect(slot);
    }
    Connection ConnectMessageReceived(std::function<void(const std::wstring&)> slot) override {
        return conversation_.received.connect(slot);
    }
    // Drops the slot and returns an empty connection: acceptance is never reported to the window
    // in these tests.
    Connection ConnectMessageAccepted(std::function<void()>) override { return {}; }
    Connection ConnectMessageFailed(std::function<void(int, const std::wstring&)> slot) override {
        return conversation_.failed.connect(slot);
    }
    Connection ConnectRemoteComposing(std::function<void()> slot) override {
        return conversation_.peerComposing.connect(slot);
    }
    Connection ConnectRemoteComposingStopped(std::function<void()> slot) override {
        return conversation_.peerStopped.connect(slot);
    }

private:
    Conversation& conversation_;
    std::shared_ptr<mdl::Contact> peer_;
    boost::signals2::signal<void(IImChannel*)> closed_;
};

// carol's provisioned settings: her display name and user id as given, and, when asked, the
// collaboration feature.
std::shared_ptr<const mdl::IRemoteSettings> Provisioned(
    bool collaboration, const std::string& displayName = "Carol Cook",
    const std::string& userId = "carol") {
    // The names go into the XML unescaped, so they must not contain characters such as & or <. An
    // empty name leaves an empty element rather than none.
    return std::make_shared<mdl::RemoteSettings>(
        "<user-info><user-settings><display-name>" + displayName + "</display-name><user-id>" +
        userId + "</user-id><features>" +
        (collaboration ? "<feature><name>collaboration</name><enabled>true</enabled></feature>"
                       : "") +
        "</features></user-settings><sip-server-settings><domain>lab.test</domain>"
        "</sip-server-settings></user-info>");
}

// Opens the chat window over a ScriptedChannel and keeps what the tests steer it with. A test
// usually calls Open, raises a signal of `conversation` or sends keys, moves virtual time on where
// a timer is involved, and then compares History() or the recorded calls.
class ImFrameTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Each test starts as Carol Cook with the collaboration feature on; a test that needs
        // other provisioning replaces this before the step that depends on it.
        services().remoteSettings = Provisioned(true);
    }
    void TearDown() override {
        // A test that closes the window itself must set `chat` to null, or this would use a window
        // already gone.
        if (chat != nullptr) chat->Destroy();
        // The services belong to the shared GUI environment, so provisioning left here would carry
        // over into the next test.
        services().remoteSettings.reset();
        FrameTest::TearDown();
    }
    static guitest::FakeGuiServices& services() {
        return guitest::GuiEnvironment::Get().Services();
    }
    // The window over a new conversation with bob, shown and active.
    void Open(const char* peer = "\"Bob Builder\" <sip:bob@lab.test>") {
        // The channel moves into the window; from here on the test reaches it only through
        // `conversation`.
        auto channel =
            std::make_unique<ScriptedChannel>(conversation, std::make_shared<Peer>(bob, peer));
        chat =
            new gui::ImFrame(std::move(channel), {settings.get(), &sounds}, frame, wxID_ANY, "bob",
                             wxDefaultPosition, wxSize(500, 600), wxDEFAULT_FRAME_STYLE, "frame");
        chat->Show();
        guitest::WaitShown(chat);
        chat->Raise();
        // The window manager grants activation in its own time. Without the wait, keys could go to
        // another window, and a message could find the chat inactive and ring.
        PumpUntil([this] { return chat->IsActive(); }, 3s);
        Focus(chat->GetInput());
    }
    void SetPresence(Presence state) {
        // The document is a temporary that dies at the end of this statement, so SetDocument has
        // to take what it needs during the call.
        bob->SetDocument(chattest::PresenceDocument("sip:bob@lab.test", state).get());
    }
    // Reads the control's whole text, so headings, time lines, failures and the typing notice all
    // count in comparisons.
    std::wstring History() const { return chat->GetHistory()->GetValue().ToStdWstring(); }
    // Moves virtual time on, running the GUI loop around it.
    void Advance(std::chrono::milliseconds duration) {
        loop.AdvanceBy(duration);
        guitest::Settle();
    }

    // Declared first, so it exists before the other members are made and is destroyed after them.
    testsupport::VirtualEventLoop loop;
    // Must stay above `settings`, which is opened in this folder; members are destroyed in reverse
    // order, so the store goes before its folder.
    testsupport::TempDir dir;
    std::unique_ptr<mdl::SettingsManager> settings = chattest::MakeSettings(dir.Path());
    // Shared with the Peer that Open makes, so SetPresence works on the same object the window
    // looks at.
    std::shared_ptr<mdl::Presentity> bob =
        std::make_shared<mdl::Presentity>(sip::Uri("sip:bob@lab.test"));
    Conversation conversation;
    chattest::ChatSounds sounds;
    gui::ImFrame* chat = nullptr;
};

// Follows one conversation through its changes, comparing the whole text after nearly each step,
// so that a stray blank line or a leftover notice shows at once.
TEST_F(ImFrameTest, MessagesFormBlocksUnderTheirSenderWithTheTypingNoticeBelow) {
    Open();
    conversation.received(L"hi carol");
    // A block is a blank line, the heading and the text. In the first block the blank line is the
    // leading newline; a later one needs two, the first of them to end the line before.
    EXPECT_EQ(History(), L"\nBob Builder: \nhi carol");
    conversation.received(L"still there?");
    // Same sender: no second heading, no blank line.
    EXPECT_EQ(History(), L"\nBob Builder: \nhi carol\nstill there?");

    conversation.peerComposing();
    EXPECT_EQ(History(), L"\nBob Builder: \nhi carol\nstill there?\n\nBob Builder is typing");
    // A message while he types: the notice goes, the message comes, the notice comes back.
    conversation.received(L"hello?");
    EXPECT_EQ(History(),
              L"\nBob Builder: \nhi carol\nstill there?\nhello?\n\nBob Builder is typing");
    // Removing the notice must also take away the two newlines before it, or the next block would
    // start too low.
    conversation.peerStopped();
    EXPECT_EQ(History(), L"\nBob Builder: \nhi carol\nstill there?\nhello?");

    Type("yes");
    Key(WXK_RETURN);
    EXPECT_EQ(conversation.sent, std::vector<std::wstring>{L"yes"});
    // The sender changes, so a new heading comes, with the provisioned display name as the own
    // name.
    EXPECT_EQ(History(), L"\nBob Builder: \nhi carol\nstill there?\nhello?\n\nCarol Cook: \nyes");
    EXPECT_TRUE(chat->GetInput()->IsEmpty());

    // The failure forms a block of its own that shows the reason; the status code 480 is not part
    // of the expected text.
    conversation.failed(480, L"User unavailable");
    EXPECT_TRUE(History().ends_with(L"\nyes\n\nCouldn't deliver message: \nUser unavailable"))
        << History();
    // The screenshot would miss the latest text if it were taken before the window has painted.
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "chat-window-blocks.png"));
}

// The peer's name and message carry direction overrides (U+202E turns "evil.exe" into
// "exe.live") and an ampersand: heading, message, title and header show them as they are stored,
// the overrides harmless, the ampersand no mnemonic.
TEST_F(ImFrameTest, TheWindowOpensOverTheMainWindowInsideTheWorkArea) {
    // The main window has to be on screen first, since the chat's place is compared with its
    // rectangle.
    ShowFrame();  // the main window
    Open();
    // An overlap is enough; the chat may stick out of the main window as long as it can be
    // reached.
    EXPECT_TRUE(chat->GetScreenRect().Intersects(frame->GetScreenRect()));
    EXPECT_TRUE(guitest::Reachable(chat));
    EXPECT_TRUE(guitest::Reachable(chat->FindWindow(gui::ImFrame::kSendButtonId)));
    EXPECT_TRUE(guitest::Reachable(chat->GetInput()));
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "chat-over-main-window.png"));
}

TEST_F(ImFrameTest, APeersNameAndTextNeitherTurnRoundNorLoseTheirAmpersand) {
    // The bytes E2 80 AE are U+202E in UTF-8. The literal is split after them because a hex escape
    // runs on over hex digits and would swallow the B of Bob. The %2% looks like a Boost.Format
    // placeholder, so a text that took the name for a format would alter it.
    Open(
        "\"\xE2\x80\xAE"
        "Bob & 100%2%\" <sip:bob@lab.test>");
    conversation.received(L"\u202Eevil.exe\u2067 and after");
    // Each direction control becomes one zero-width space (U+200B), the U+2067 inside the message
    // as well as the U+202E at its start, so the text keeps its length.
    EXPECT_EQ(History(), L"\n\u200BBob & 100%2%: \n\u200Bevil.exe\u200B and after");
    EXPECT_EQ(chat->GetTitle(), L"\u200BBob & 100%2% [Not available]");
    std::vector<std::wstring> labels;
    // A std::function because the lambda calls itself to walk down the window tree.
    const std::function<void(const wxWindow*)> gather = [&](const wxWindow* window) {
        // GetLabelText removes mnemonics, so an ampersand that was not escaped in the label would
        // be missing from the text gathered here.
        if (const auto* label = dynamic_cast<const wxStaticText*>(window))
            labels.push_back(label->GetLabelText().ToStdWstring());
        for (const wxWindow* child : window->GetChildren()) gather(child);
    };
    gather(chat);
    EXPECT_NE(std::find(labels.begin(), labels.end(), L"\u200BBob & 100%2%"), labels.end());
    EXPECT_EQ(chat->GetOldChatNotice()->GetLabelText(),
              L"\u200BBob & 100%2% is using an older version of chat.");
    // Covers all static texts found in the window and not only the header, so an override that
    // slips through elsewhere fails too.
    for (const std::wstring& label : labels)
        EXPECT_EQ(label.find(L'\u202E'), std::wstring::npos) << orlisk::ToNarrowString(label);
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "chat-window-peer-controls.png"));
}

// OwnName is static, so the test needs provisioning but no window.
TEST_F(ImFrameTest, TheOwnNameFallsBackToTheUserIdAndThenTheLoginName) {
    passwd entry{};
    passwd* found = nullptr;
    // The strings of `entry` point into this buffer, so it must live until the login name has been
    // copied.
    std::vector<char> buffer(4096);
    // getpwuid_r returns 0 even when no entry matches and then leaves `found` null, hence the
    // second check.
    ASSERT_EQ(getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    const std::wstring login = wxString(found->pw_name).ToStdWstring();
    struct Case {
        std::string displayName;
        std::string userId;
        std::wstring own;
    };
    // Each row takes one more source away: with a display name it wins, with an empty one the user
    // id \"carol\" does, and with both empty the login name is left.
    const Case cases[] = {
        {"Carol Cook", "carol", L"Carol Cook"},
        {"", "carol", L"carol"},
        {"", "", login},
    };
    for (const Case& c : cases) {
        services().remoteSettings = Provisioned(false, c.displayName, c.userId);
        EXPECT_EQ(gui::ImFrame::OwnName(), c.own) << c.displayName << "/" << c.userId;
    }
    // Here there is no settings object at all, unlike the rows above, whose fields are merely
    // empty.
    services().remoteSettings.reset();
    EXPECT_EQ(gui::ImFrame::OwnName(), login) << "nothing provisioned";
}

// Runs on virtual time from start to end; each part continues from the history and the timer state
// that the part before it left.
TEST_F(ImFrameTest, OneTimeLineFollowsTheLastMessageAfterThirtySecondsOfQuiet) {
    Open();
    // Only the shape of date and time is matched, as their value differs from run to run. The $
    // demands that the line be the last text.
    const std::wregex receivedLine(L"\nReceived on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$");
    const std::wregex sentLine(L"\nSent on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$");

    conversation.received(L"one");
    Advance(20s);
    conversation.received(L"two");
    // Counted from the first message, the second comes at 20 s and starts the thirty seconds anew.
    // At 49 s there is still no line, although the first message's would have been due at 30 s; at
    // 50 s it appears.
    Advance(29s);
    EXPECT_EQ(History(), L"\nBob Builder: \none\ntwo") << "a newer message replaces the line";
    Advance(1s);
    EXPECT_TRUE(std::regex_search(History(), receivedLine)) << History();
    EXPECT_FALSE(chat->HasPendingTimeLine());
    const std::wstring withLine = History();
    Advance(60s);
    EXPECT_EQ(History(), withLine) << "one line only";

    // After a time line even the same sender starts a new block.
    conversation.received(L"three");
    EXPECT_TRUE(History().ends_with(L"\n\nBob Builder: \nthree")) << History();

    // Keys in the input field hold the line back.
    Type("x");
    Advance(25s);
    Key(WXK_BACK);
    // The message is now 50 s old, but the last key only 25 s, so no line yet; the 5 s that follow
    // complete the thirty.
    Advance(25s);
    EXPECT_TRUE(History().ends_with(L"three")) << History();
    Advance(5s);
    EXPECT_TRUE(std::regex_search(History(), receivedLine)) << History();

    // The typing notice stays last, below a time line.
    Type("ok");
    Key(WXK_RETURN);
    conversation.peerComposing();
    // The time line comes due while the notice is shown and has to be put in above it.
    Advance(30s);
    EXPECT_TRUE(History().ends_with(L"\n\nBob Builder is typing")) << History();
    // With the notice gone the time line must be the last text, which proves that it was added
    // while the peer was typing.
    conversation.peerStopped();
    EXPECT_TRUE(std::regex_search(History(), sentLine)) << History();

    // Enter in an empty field sends nothing and schedules nothing.
    Key(WXK_RETURN);
    // The line for \"ok\" has already appeared, so a pending one could only come from this Enter.
    EXPECT_FALSE(chat->HasPendingTimeLine());
    EXPECT_EQ(conversation.sent, std::vector<std::wstring>{L"ok"});
}

// Checks that the view follows new messages, by asking where the end of the text lies within the
// control.
TEST_F(ImFrameTest, TheScrollTimerBringsTheLastLineIntoView) {
    Open();
    // Sixty lines are more than a window 600 pixels high is meant to show, so the end starts out
    // of sight unless the view scrolls.
    for (int i = 0; i < 60; ++i) conversation.received(L"line " + std::to_wstring(i));
    // The timers run on virtual time, so the scroll does not happen until the test moves it on.
    Advance(100ms);
    long x = 0;
    long y = 0;
    // The line number serves only the failure message; the check itself uses the coordinates.
    chat->GetHistory()->PositionToXY(chat->GetHistory()->GetLastPosition(), &x, &y);
    const wxPoint end = chat->GetHistory()->PositionToCoords(chat->GetHistory()->GetLastPosition());
    EXPECT_TRUE(chat->GetHistory()->GetClientRect().Contains(end))
        << end.x << "," << end.y << " line " << y;
}

TEST_F(ImFrameTest, KeysOfTheInputField) {
    Open();
    struct Case {
        const char* name;
        int key;
        int modifiers;
        bool sends;
    };
    // The two keys that do not send put a line break into the field instead: \"ab\" becomes
    // \"ab\\n\" and stays there.
    const Case cases[] = {
        {"Enter", WXK_RETURN, wxMOD_NONE, true},
        {"Ctrl+Enter", WXK_RETURN, wxMOD_CONTROL, true},
        {"Shift+Enter", WXK_RETURN, wxMOD_SHIFT, false},
        {"keypad Enter", WXK_NUMPAD_ENTER, wxMOD_NONE, false},
    };
    for (const Case& c : cases) {
        // Clears what the case before left, since the keys that do not send leave their text in
        // the field.
        conversation.sent.clear();
        chat->GetInput()->Clear();
        Focus(chat->GetInput());
        Type("ab");
        Key(c.key, c.modifiers);
        if (c.sends) {
            EXPECT_EQ(conversation.sent, std::vector<std::wstring>{L"ab"}) << c.name;
            EXPECT_TRUE(chat->GetInput()->IsEmpty()) << c.name;
        } else {
            EXPECT_TRUE(conversation.sent.empty()) << c.name;
            EXPECT_EQ(chat->GetInput()->GetValue(), "ab\n") << c.name;
        }
    }

    // Ctrl+A in the input field selects all of it.
    chat->GetInput()->Clear();
    Type("select me");
    Key('A', wxMOD_CONTROL);
    long from = 0;
    long to = 0;
    chat->GetInput()->GetSelection(&from, &to);
    // \"select me\" has nine characters, the space included.
    EXPECT_EQ(to - from, 9);

    // Typing in the conversation goes on in the input field.
    chat->GetInput()->Clear();
    conversation.received(L"hi");
    Focus(chat->GetHistory());
    Type("q");
    // The key that moves the focus must not be lost on the way: the q itself arrives in the input
    // field.
    EXPECT_EQ(wxWindow::FindFocus(), chat->GetInput());
    EXPECT_EQ(chat->GetInput()->GetValue(), "q");
}

// The field's change between empty and filled drives both the composing reports and the send
// button; the test goes through it by erasing and by sending.
TEST_F(ImFrameTest, TheInputReportsComposingAndArmsTheSendButton) {
    Open();
    EXPECT_FALSE(chat->GetSendButton()->IsEnabled());
    Type("a");
    EXPECT_TRUE(chat->GetSendButton()->IsEnabled());
    EXPECT_EQ(chat->GetDefaultItem(), chat->GetSendButton());
    Key(WXK_BACK);
    EXPECT_FALSE(chat->GetSendButton()->IsEnabled());
    // One character typed and erased gives exactly one report each way.
    EXPECT_EQ(conversation.composing, (std::vector<std::string>{"start", "stop"}));

    Type("b");
    // Sends through the button, where the other tests use Enter; the field is emptied in the same
    // way and so reports a stop.
    ClickOn(chat->GetSendButton());
    EXPECT_EQ(conversation.sent, std::vector<std::wstring>{L"b"});
    EXPECT_EQ(conversation.composing.back(), "stop") << "emptied by sending";
}

TEST_F(ImFrameTest, PasteTakesPlainTextOnlyAndNoMenuOpens) {
    Open();
    ASSERT_TRUE(wxTheClipboard->Open());
    // The clipboard owns the data object from here on, as it does the bitmap object below.
    wxTheClipboard->SetData(new wxTextDataObject("pasted"));
    wxTheClipboard->Close();
    Key('V', wxMOD_CONTROL);
    EXPECT_EQ(chat->GetInput()->GetValue(), "pasted");

    chat->GetInput()->Clear();
    wxImage image(16, 16);
    image.SetRGB(wxRect(0, 0, 16, 16), 200, 0, 0);
    ASSERT_TRUE(wxTheClipboard->Open());
    // The clipboard now offers a picture and no text, so the same key must leave the field empty.
    wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
    wxTheClipboard->Close();
    Key('V', wxMOD_CONTROL);
    EXPECT_TRUE(chat->GetInput()->IsEmpty());

    // A right click reaches no menu: the text controls keep the context-menu event.
    int menus = 0;
    // Context-menu events travel up to the parent window when a control does not handle them, so a
    // count above zero would show that a text control let one through.
    chat->Bind(wxEVT_CONTEXT_MENU, [&menus](wxContextMenuEvent&) { ++menus; });
    for (wxWindow* control :
         {static_cast<wxWindow*>(chat->GetHistory()), static_cast<wxWindow*>(chat->GetInput())}) {
        // Read, and so handled, when ClickOn returns.
        ClickOn(control, wxDefaultPosition, wxMOUSE_BTN_RIGHT);
        EXPECT_FALSE(testsupport::MenuOpen()) << "the toolkit's own menu opened";
    }
    EXPECT_EQ(menus, 0);
}

TEST_F(ImFrameTest, AWebLinkOpensOnceAndAFileLinkNever) {
    // Must be made before the click, since it points $BROWSER to the recording script and removes
    // that setting with its own end.
    chattest::RecordingBrowser browser;
    Open();
    conversation.received(L"see http://example.test/page and file:///etc/passwd");
    // Lets the scroll timer run before the positions are read, as a later scroll could move the
    // text away from under the click.
    Advance(100ms);
    const std::wstring text = History();
    const auto clickAt = [&](const std::wstring& link) {
        const long start = static_cast<long>(text.find(link));
        // The fourth character lies well inside the link; the few pixels added below move the
        // click off the character's edge.
        const wxPoint at = chat->GetHistory()->PositionToCoords(start + 3);
        ASSERT_NE(at, wxDefaultPosition) << "no place for " << link;
        ClickOn(chat->GetHistory(), at + wxPoint(2, 4));
    };
    clickAt(L"http://example.test/page");
    // The browser is a process of its own, so its record takes real time to appear. This link goes
    // first, which shows that the recording works before its silence about the file link counts.
    ASSERT_TRUE(PumpUntil([&] { return !browser.Opened().empty(); }, 5s));
    clickAt(L"file:///etc/passwd");
    // Nothing signals that a link was not opened, so the loop runs on for a fixed time in which a
    // wrong call could still be recorded.
    Pump(1s);
    EXPECT_EQ(browser.Opened(), std::vector<std::string>{"http://example.test/page"});
}

// The message colour would hide the links the conversation finds: those that open show in the
// link colour, the rest of the text (a file link included) in the message colour.
TEST_F(ImFrameTest, TheLinksThatOpenShowInTheLinkColour) {
    Open();
    // A comma follows the web link and a full stop the mail link, so the finder also has to leave
    // the sentence's punctuation out.
    conversation.received(L"see http://example.test/page, file:///etc/passwd or mailto:a@b.test.");
    Advance(100ms);
    const std::wstring text = History();
    const struct {
        const wchar_t* word;
        bool link;
    } cases[] = {{L"see", false},
                 {L"http://example.test/page", true},
                 {L"file:///etc/passwd", false},
                 {L"or", false},
                 {L"mailto:a@b.test", true}};
    for (const auto& c : cases) {
        const std::size_t at = text.find(c.word);
        ASSERT_NE(at, std::wstring::npos) << c.word;
        const std::size_t length = std::wstring(c.word).size();
        // Looks at the first and the last character of each word, so a colour that starts late or
        // ends early is noticed. For \"see\" these are offsets 0 and 2.
        for (const std::size_t offset : {std::size_t{0}, length - 1}) {
            wxTextAttr style;
            ASSERT_TRUE(chat->GetHistory()->GetStyle(static_cast<long>(at + offset), style));
            // Compares both ways: a link must have the colour, and other text must not.
            EXPECT_EQ(style.GetTextColour() == *wxBLUE, c.link) << c.word << " at " << offset;
        }
    }
    // The full stop after the mail link is the sentence's.
    wxTextAttr stop;
    // Searches from the end, because the addresses contain full stops of their own.
    ASSERT_TRUE(chat->GetHistory()->GetStyle(static_cast<long>(text.rfind(L'.')), stop));
    EXPECT_NE(stop.GetTextColour(), *wxBLUE);
}

// Headings, messages and the typing notice read on the conversation's field at 4.5:1.
TEST_F(ImFrameTest, EveryPartOfTheConversationIsReadableOnItsField) {
    Open();
    conversation.received(L"hi carol");
    conversation.peerComposing();
    const std::wstring text = History();
    const wxColour field = chat->GetHistory()->GetBackgroundColour();
    // One sample each of the heading, the message and the notice, which may differ in colour; the
    // style is read at the sample's first character.
    for (const wchar_t* part : {L"Bob Builder: ", L"hi carol", L"is typing"}) {
        const std::size_t at = text.find(part);
        ASSERT_NE(at, std::wstring::npos) << part;
        wxTextAttr style;
        ASSERT_TRUE(chat->GetHistory()->GetStyle(static_cast<long>(at), style));
        EXPECT_GE(gui::Palette::Contrast(style.GetTextColour(), field), gui::Palette::kMinContrast)
            << part;
    }
}

TEST_F(ImFrameTest, PresenceShowsInTheTitleTheInputAndTheOldVersionNotice) {
    struct Case {
        const char* name;
        Presence state;
        bool collaborationFeature;
        std::wstring title;
        bool inputEnabled;
        bool oldVersionNotice;
    };
    // The notice needs both the feature on this side and a peer without the capability: the first
    // and last rows have the same presence but differ in the feature, so only the first shows it.
    // Of these states only \"closed\" disables the input.
    const Case cases[] = {
        {"open", Presence::kOpen, true, L"Bob Builder", true, true},
        {"closed", Presence::kClosed, true, L"Bob Builder [Not available]", false, true},
        {"idle", Presence::kIdle, true, L"Bob Builder [Idle]", true, true},
        {"collaborating", Presence::kCollaborating, true, L"Bob Builder", true, false},
        {"open, no collaboration here", Presence::kOpen, false, L"Bob Builder", true, false},
    };
    Open();
    // Before any presence document: not available, the notice as created, the input usable.
    EXPECT_EQ(chat->GetTitle(), L"Bob Builder [Not available]");
    // The title reads as for a closed peer, yet the input stays usable: a missing document is not
    // treated as a closed one.
    EXPECT_TRUE(chat->GetInput()->IsEnabled());
    for (const Case& c : cases) {
        // Replaced before the document is set, so that the window already finds this case's
        // feature when it reacts to the presence.
        services().remoteSettings = Provisioned(c.collaborationFeature);
        // One window goes through all cases, so each also tests the change from the one before;
        // \"idle\" has to enable the input that \"closed\" disabled.
        SetPresence(c.state);
        EXPECT_EQ(chat->GetTitle(), c.title) << c.name;
        EXPECT_EQ(chat->GetInput()->IsEnabled(), c.inputEnabled) << c.name;
        EXPECT_EQ(chat->GetOldChatNotice()->IsShown(), c.oldVersionNotice) << c.name;
    }
}

// The header names the colleague's activity as the contact list does, by the server's name for it.
TEST_F(ImFrameTest, TheHeaderNamesTheActivityAsTheServerNamesIt) {
    struct Case {
        const wchar_t* activity;
        const wchar_t* note;
        const wchar_t* shown;
    };
    // An activity is shown by its name from the list, or by its id if it is not there; a note is
    // joined on with a dash, and an empty note adds nothing.
    const Case cases[] = {
        {L"available", L"In the lab all day", L"Available - In the lab all day"},
        {L"busy", L"", L"In a meeting"},
        {L"skiing", L"", L"skiing"},  // not on the server's list: its id
        {L"", L"", L"Available"},
    };
    // Replaces the fixture's provisioning with an activity list, which has to be in place before
    // the window opens and the documents arrive.
    services().remoteSettings = std::make_shared<mdl::RemoteSettings>(
        "<user-info><user-settings><activities>"
        "<activity id=\"available\" default=\"true\" available=\"1\">Available</activity>"
        "<activity id=\"busy\" available=\"0\">In a meeting</activity>"
        "</activities></user-settings></user-info>");
    Open();
    for (const Case& c : cases) {
        // Built from objects because PresenceDocument writes no activity or note. A new one per
        // case keeps the earlier activity and note from staying behind.
        mdl::PidfContents document;
        mdl::PidfData& data = *document.NewData();
        data.SetActivity(c.activity);
        data.SetNote(c.note);
        mdl::PidfTuple tuple(L"t1");
        // Open in each case, so that differences in the header come from the activity and the note
        // alone.
        tuple.SetOpen(true);
        document.AddTuple(L"t1", tuple);
        bob->SetDocument(&document);
        EXPECT_EQ(chat->GetHeaderPresence()->GetLabel().ToStdWstring(), c.shown) << c.activity;
    }
}

TEST_F(ImFrameTest, AMessageToAnInactiveWindowRingsAndFlashesUntilActivated) {
    Open();
    // Open has made the window active, so this message gives the state to compare the inactive
    // cases with.
    conversation.received(L"while you look");
    EXPECT_EQ(sounds.played, 0) << "the active window stays quiet";
    EXPECT_FALSE(chat->IsFlashing());

    struct Case {
        const wchar_t* visual;
        bool flashes;
    };
    for (const Case c : {Case{L"1", true}, Case{L"0", false}}) {
        {
            // The set's scope closes before the window is iconized, so the change is finished by
            // the time the message arrives.
            mdl::SettingsChangeSet change(*settings, 0);
            change.SetString(L"/notifications/chat-visual", c.visual);
        }
        // The count runs on over both cases, so each is measured from its own start. The sound is
        // due with either value; the setting governs only the flashing.
        const int before = sounds.played;
        chat->Iconize(true);
        // The message must not come before the window has really lost its activity, or it would be
        // treated as one the user is looking at.
        PumpUntil([this] { return !chat->IsActive(); }, 3s);
        conversation.received(L"are you there?");
        // Gives the hint time to reach the X server, where HasUrgencyHint reads it.
        guitest::Settle();
        EXPECT_EQ(sounds.played, before + 1) << c.visual;
        EXPECT_EQ(chattest::HasUrgencyHint(chat), c.flashes) << c.visual;
        // Activation stops it.
        chat->Restore();
        chat->Raise();
        ASSERT_TRUE(PumpUntil([this] { return chat->IsActive(); }, 5s));
        // Clearing the hint follows the activation through the event loop, so the loop runs on a
        // little before the server is asked.
        Pump(200ms);
        EXPECT_FALSE(chattest::HasUrgencyHint(chat)) << c.visual;
        EXPECT_FALSE(chat->IsFlashing());
    }
}

TEST_F(ImFrameTest, ClosingStopsComposingKeepsTheGeometryAndEndsTheConversation) {
    Open();
    chat->SetSize(120, 130, 460, 520);
    guitest::Settle();
    Type("unsent");
    // Typing has already reported a start; clearing the record leaves only what closing itself
    // reports.
    conversation.composing.clear();
    chat->Close();
    // The window destroys itself after Close, so TearDown must not touch it.
    chat = nullptr;
    // wxWidgets deletes a closed top-level window later, from its event loop, and the channel goes
    // with it; hence the wait.
    ASSERT_TRUE(PumpUntil([this] { return conversation.closed; }));
    EXPECT_EQ(conversation.composing, std::vector<std::string>{"stop"});
    EXPECT_EQ(settings->GetInt(L"/view/imframe/w", 0), 460);
    EXPECT_EQ(settings->GetInt(L"/view/imframe/h", 0), 520);

    // The close-frame command stores the geometry and destroys the window, without a close.
    conversation.closed = false;
    conversation.composing.clear();
    Open();
    chat->SetSize(140, 150, 480, 500);
    // The window manager's answer gives the window the size it stores.
    guitest::WaitShown(chat);
    // Storing before the window has reached this size would record another one.
    ASSERT_TRUE(PumpUntil([this] { return chat->GetSize() == wxSize(480, 500); }));
    wxCommandEvent command(wxEVT_MENU, gui::ImFrame::kCloseFrameId);
    chat->GetEventHandler()->ProcessEvent(command);
    chat = nullptr;
    ASSERT_TRUE(PumpUntil([this] { return conversation.closed; }));
    // Nothing was typed into this window, and the command raises no close, so no composing report
    // may appear.
    EXPECT_TRUE(conversation.composing.empty());
    // Differs from the 460 that the first window stored, so only a new write by the command can
    // give this value.
    EXPECT_EQ(settings->GetInt(L"/view/imframe/w", 0), 480);
}

}  // namespace
