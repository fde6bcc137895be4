// Real chats under Xvfb: alice's chat windows and their manager over her account, signed in to
// kamailio's presence server beside the lab, and bob in a second engine that the test drives to
// type, send and sign out. Writes chat-conversation.png, chat-typing.png,
// chat-delivery-failed.png, chat-unavailable.png and chat-old-version.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/stattext.h>

#include "baresipphone.h"
#include "chat/imframe.h"
#include "chat/imframemanager.h"
#include "chattestkit.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/contact.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/messaging/imchannel.h"
#include "engine/messaging/immanager.h"
#include "engine/settings/settingsmanager.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "sip_manager/ua/presentity.h"
#include "sipstack/message/nameaddr.h"
#include "support/childprocess.h"
#include "support/kamailiopresenceserver.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/sippserver.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;

// bob's side: his engine's conversations and what they reported, in order.
struct Bob {
    // Subscribes as soon as it is built, so no conversation is missed. The handlers capture this
    // object's address, so a Bob must stay where it was constructed.
    explicit Bob(e2e::HeadlessPhone& phone)
        : manager(std::dynamic_pointer_cast<mdl::ImManager>(phone.Account().GetImManager())) {
        created = manager->ConnectChannelCreated([this](mdl::IImChannel* channel, bool) {
            // Takes ownership of the raw channel. The cast is unchecked and relies on this manager
            // creating ImChannel objects.
            channels.emplace_back(static_cast<mdl::ImChannel*>(channel));
            channel->ConnectMessageReceived(
                [this](const std::wstring& text) { events.push_back(L"received " + text); });
            // Typing notices are stored as bare words while texts carry the prefix "received ", so
            // a message reading "idle" cannot pass for a notice.
            channel->ConnectRemoteComposing([this] { events.push_back(L"active"); });
            channel->ConnectRemoteComposingStopped([this] { events.push_back(L"idle"); });
        });
    }
    // Searches everything since the start, as events are never cleared. An event that has already
    // happened once cannot be used to wait for a second one.
    bool Has(const std::wstring& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    std::shared_ptr<mdl::ImManager> manager;
    // Disconnects by itself on destruction, so the manager cannot call into a Bob that is gone.
    boost::signals2::scoped_connection created;
    std::vector<std::unique_ptr<mdl::ImChannel>> channels;
    std::vector<std::wstring> events;
};

// The two members here are the two contacts that ChatLabTest::SetUp waits for; change both
// together.
testsupport::KamailioPresenceServer::Options AliceContacts() {
    testsupport::KamailioPresenceServer::Options options;
    options.lists.push_back({"alice", "myContacts", {"bob", "carol"}});
    return options;
}

e2e::HeadlessPhone::Options Through(const testsupport::KamailioPresenceServer& presence,
                                    const std::string& user) {
    // The password follows from the name, so "bob" signs in with "bob-secret". The proxy sends the
    // phone's SIP traffic through the presence server instead of straight to the registrar.
    return {.user = user,
            .password = user + "-secret",
            .sipProxy = orlisk::Utf8ToWideString(presence.Proxy()),
            .gruu = false};
}

// alice's chat windows over her signed-in engine, all closed again after each test.
class ChatWindowsTest : public guitest::FrameTest {
protected:
    // Call this after alice has signed in, because it takes the remote settings and the message
    // manager from her account.
    void StartChats(e2e::HeadlessPhone& alice) {
        // These services belong to the whole test process, so TearDown has to take the settings
        // out again.
        services().remoteSettings = alice.Account().GetRemoteSettingsManager()->GetRemoteSettings();
        ShowFrame();
        chats = std::make_unique<gui::ImFrameManager>(
            *std::dynamic_pointer_cast<mdl::ImManager>(alice.Account().GetImManager()),
            gui::ImFrame::Services{settings.get(), &sounds}, [this] { return frame; });
    }
    void TearDown() override {
        if (chats) chats->CloseAll();
        // The one window allowed to remain is the test's own frame, which the base class handles
        // afterwards.
        PumpUntil([this] { return wxTopLevelWindows.GetCount() <= 1; });
        // The derived fixtures own the phones, and their members are destroyed before this
        // class's. Left to the destructor, the manager would outlive the engine it was built on.
        chats.reset();
        services().remoteSettings.reset();
        FrameTest::TearDown();
    }
    static guitest::FakeGuiServices& services() {
        return guitest::GuiEnvironment::Get().Services();
    }

    testsupport::TempDir dir;
    std::unique_ptr<mdl::SettingsManager> settings = chattest::MakeSettings(dir.Path());
    chattest::ChatSounds sounds;
    std::unique_ptr<gui::ImFrameManager> chats;
};

class ChatLabTest : public ChatWindowsTest {
protected:
    // The lab is told of the presence server, alice's feature and both colleagues' presence before
    // either phone signs in, so the first configuration and presence they get already hold them.
    void SetUp() override {
        FrameTest::SetUp();
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "features": ["collaboration"]})");
        for (const char* user : {"bob", "carol"})
            lab.Admin("POST", std::string("/_admin/presence/") + user,
                      R"({"activity": "available"})");
        std::string why;
        ASSERT_TRUE(alicePhone.SignIn(why)) << why << "\n" << presence.Process().LogTail();
        ASSERT_TRUE(bobPhone.SignIn(why)) << why << "\n" << presence.Process().LogTail();
        contacts = alicePhone.Account().GetContactListManager();
        // Waits for the whole list, bob and carol, so that the tests can look up either one.
        ASSERT_TRUE(PumpUntil([&] { return contacts->GetRemoteContacts().size() == 2; }, 30s))
            << presence.Process().LogTail();
        StartChats(alicePhone);
    }
    // alice's listed contact `user`, once its presence arrived.
    std::shared_ptr<mdl::Contact> Listed(const std::string& user) {
        std::shared_ptr<mdl::Contact> found;
        // Polls the list until the contact is both present and open. On a timeout the result is
        // null, which the callers have to expect.
        PumpUntil(
            [&] {
                for (const auto& contact : contacts->GetRemoteContacts()) {
                    // A contact can be listed before it has a presentity, hence the null check.
                    // Just the user part is compared, so "bob" matches whatever the domain.
                    auto presentity = contact->GetPresentity();
                    if (presentity && presentity->GetUri().user() == user && presentity->IsOpen())
                        found = contact;
                }
                return found != nullptr;
            },
            20s);
        return found;
    }
    // The chat window with `user`, opened from alice's list and shown.
    gui::ImFrame* OpenWith(const std::string& user) {
        const auto contact = Listed(user);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // here and the null return lets the test stop itself.
        EXPECT_NE(contact, nullptr) << user;
        if (!contact) return nullptr;
        // Also serves for a chat that is already open: the manager then brings back the existing
        // window, and the lookup by key returns the same pointer.
        chats->OpenChat(*contact);
        gui::ImFrame* window = chats->FindWindow(gui::ImFrameManager::KeyOf(*contact));
        if (window != nullptr) guitest::WaitShown(window);
        return window;
    }
    void ActivateAndFocus(gui::ImFrame* window) {
        window->Raise();
        // The window manager grants activation some time after Raise. Simulated keys go to the
        // active window, so typing must wait for it.
        PumpUntil([window] { return window->IsActive(); }, 5s);
        Focus(window->GetInput());
    }
    std::wstring History(gui::ImFrame* window) const {
        return window->GetHistory()->GetValue().ToStdWstring();
    }
    bool HistoryHas(gui::ImFrame* window, const std::wstring& text, std::chrono::seconds wait) {
        return PumpUntil([&] { return History(window).find(text) != std::wstring::npos; }, wait);
    }
    mdl::ImChannel& ChannelOf(gui::ImFrame* window) {
        // The pending message ids are read through the concrete class. Casting a reference throws
        // std::bad_cast if the channel is of another type, so no null check is needed.
        return dynamic_cast<mdl::ImChannel&>(window->GetChannel());
    }
    // Joins bob's events for failure messages, for example "received hi bob; active; ".
    std::string Bobs() const {
        std::string text;
        for (const auto& event : bob.events) text += orlisk::ToNarrowString(event) + "; ";
        return text;
    }
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }
    // Whether the window's title reads `title` once the peer's presence arrived.
    bool TitleBecomes(gui::ImFrame* window, const std::wstring& title) {
        // Compares the whole title, so a presence suffix such as " [Idle]" makes this fail.
        return PumpUntil([&] { return window->GetTitle().ToStdWstring() == title; }, 20s);
    }
    std::wstring BobsName() { return Listed("bob")->GetDisplayName(); }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::KamailioPresenceServer presence{AliceContacts()};
    e2e::HeadlessPhone alicePhone{loop, lab, registrar, Through(presence, "alice")};
    e2e::HeadlessPhone bobPhone{loop, lab, registrar, Through(presence, "bob")};
    // Declared after bobPhone, whose message manager it fetches at once. That manager therefore
    // has to exist before the phone signs in.
    Bob bob{bobPhone};
    mdl::IContactListManager* contacts = nullptr;
};

// One conversation runs through the whole test, and each step builds on the history and events
// left by the one before. New steps have to keep that order in mind.
TEST_F(ChatLabTest, AChatWithAColleagueCarriesTypingTextsAndDeliveryNotices) {
    gui::ImFrame* chat = OpenWith("bob");
    ASSERT_NE(chat, nullptr);
    EXPECT_FALSE(chat->IsIconized());
    EXPECT_TRUE(TitleBecomes(chat, BobsName())) << "bob is open";
    ActivateAndFocus(chat);

    // Enter sends; bob's "delivered" clears the pending message.
    Type("hi bob");
    // Bob's receipt and the emptied pending list are waited for separately, because his notice
    // travels back after the text has reached him.
    Key(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return bob.Has(L"received hi bob"); }, 20s)) << Bobs();
    EXPECT_TRUE(PumpUntil([&] { return ChannelOf(chat).GetPendingMessageIds().empty(); }, 20s));
    const std::wstring own = gui::ImFrame::OwnName();
    EXPECT_EQ(own, L"Alice Archer");
    // The full history is compared: a line break, the writer's name with a colon and a space,
    // another line break, then the text.
    EXPECT_EQ(History(chat), L"\n" + own + L": \nhi bob");

    // alice types: bob hears "active"; she empties the field: "idle".
    Type("so");
    // Waits for "active" before deleting, so that the notice is known to have gone out. Two
    // backspaces then remove the two letters of "so", and the empty field brings "idle".
    ASSERT_TRUE(PumpUntil([&] { return bob.Has(L"active"); }, 20s)) << Bobs();
    Key(WXK_BACK);
    Key(WXK_BACK);
    ASSERT_TRUE(PumpUntil([&] { return bob.Has(L"idle"); }, 20s)) << Bobs();
    // Alice's first text created exactly one conversation on bob's side, and he answers on that
    // same one. The channel is held by pointer, so the reference stays good even if the vector
    // grows.
    ASSERT_EQ(bob.channels.size(), 1u);
    mdl::ImChannel& toAlice = *bob.channels.front();

    // bob types and writes.
    toAlice.StartComposing();
    const std::wstring typing = BobsName() + L" is typing";
    ASSERT_TRUE(HistoryHas(chat, typing, 20s)) << History(chat);
    Shot("chat-typing.png");
    toAlice.SendText(L"hello alice, see https://example.test/plan", false);
    // The reply follows alice's entry after a blank line, hence the two line breaks. The match
    // ends before the link, so it does not depend on how the link is shown.
    ASSERT_TRUE(HistoryHas(chat, L"\n\n" + BobsName() + L": \nhello alice", 20s)) << History(chat);

    // Thirty seconds after the last message, its time line.
    ASSERT_TRUE(HistoryHas(chat, L"\nReceived on ", 45s)) << History(chat);
    Shot("chat-conversation.png");

    // bob signs out: the page gets 480, goes once more, and the failure shows.
    ASSERT_TRUE(bobPhone.SignOut());
    Type("still there?");
    Key(WXK_RETURN);
    // The wait has to cover the first attempt, its rejection and the resend before the failure
    // line appears.
    ASSERT_TRUE(HistoryHas(chat, L"Couldn't deliver message: \n", 30s)) << History(chat);
    // Neither attempt was delivered, so both ids stay pending. "hi bob" left the list when it was
    // delivered, which makes this 2 and not 3.
    EXPECT_EQ(ChannelOf(chat).GetPendingMessageIds().size(), 2u) << "the first try and one resend";
    Shot("chat-delivery-failed.png");
}

TEST_F(ChatLabTest, PresenceShowsInTheTitleInputAndOldVersionNotice) {
    gui::ImFrame* chat = OpenWith("bob");
    ASSERT_NE(chat, nullptr);
    // The lab publishes bob open and without the collaboration capability, which alice has.
    EXPECT_TRUE(TitleBecomes(chat, BobsName()));
    EXPECT_TRUE(chat->GetInput()->IsEnabled());
    EXPECT_TRUE(chat->GetOldChatNotice()->IsShown());
    Shot("chat-old-version.png");

    // The same entity's later documents, as the presence server would send them.
    const auto presentity = chat->GetChannel().GetContact()->GetPresentity();
    // The documents must name bob's own address as their entity, as the server's would.
    const std::string entity = presence.Aor("bob");
    presentity->SetDocument(chattest::PresenceDocument(entity, chattest::Presence::kIdle).get());
    EXPECT_EQ(chat->GetTitle(), BobsName() + L" [Idle]");
    presentity->SetDocument(chattest::PresenceDocument(entity, chattest::Presence::kClosed).get());
    EXPECT_EQ(chat->GetTitle(), BobsName() + L" [Not available]");
    // A closed presence does more than change the title: it also blocks writing, in the field and
    // on the button.
    EXPECT_FALSE(chat->GetInput()->IsEnabled());
    EXPECT_FALSE(chat->GetSendButton()->IsEnabled());
    Shot("chat-unavailable.png");
}

TEST_F(ChatLabTest, AFirstMessageOpensAMinimisedWindowThatAsksForAttention) {
    // The setting's value and whether the window is then expected to carry the urgency hint.
    struct Case {
        const wchar_t* visual;
        bool flashes;
    };
    const std::wstring alice = orlisk::Utf8ToWideString("<" + presence.Aor("alice") + ">");
    for (const Case c : {Case{L"1", true}, Case{L"0", false}}) {
        {
            // The block ends the change set before bob writes, so the new value is in force when
            // his message arrives.
            mdl::SettingsChangeSet change(*settings, 0);
            change.SetString(L"/notifications/chat-visual", c.visual);
        }
        // The sound counter keeps running through both rounds, so each round compares with its own
        // starting value.
        const int before = sounds.played;
        // Opening the channel runs Bob's handler before the call returns, so the last entry in his
        // list is the conversation just made. From the second round on, the first entry would be
        // an old one.
        bob.manager->OpenChannel(sip::NameAddr(orlisk::ToNarrowString(alice)), nullptr, false);
        bob.channels.back()->SendText(L"knock knock", false);
        ASSERT_TRUE(PumpUntil([&] { return chats->CountWindows() == 1; }, 20s)) << c.visual;
        // Alice did not open this chat, so it is looked up by the key of bob's address instead of
        // by a contact.
        gui::ImFrame* chat =
            chats->FindWindow(mdl::ImManager::PeerKey(sip::Uri(presence.Aor("bob"))));
        ASSERT_NE(chat, nullptr);
        ASSERT_TRUE(HistoryHas(chat, L"knock knock", 10s));
        // The window manager reports the minimised state once it has mapped the window.
        EXPECT_TRUE(PumpUntil([&] { return chat->IsIconized(); }, 5s)) << c.visual;
        // The sound is expected in both rounds: the setting governs the flashing and not the
        // sound.
        EXPECT_EQ(sounds.played, before + 1) << c.visual;
        EXPECT_TRUE(PumpUntil([&] { return chattest::HasUrgencyHint(chat) == c.flashes; }, 3s))
            << c.visual;
        // Opening the chat restores the window; its activation ends the request.
        chats->OpenChat(*chat->GetChannel().GetContact());
        EXPECT_TRUE(PumpUntil([&] { return !chat->IsIconized() && chat->IsActive(); }, 5s));
        EXPECT_TRUE(PumpUntil([&] { return !chattest::HasUrgencyHint(chat); }, 3s)) << c.visual;
        // The next round waits for a count of exactly one window, so this round must leave none
        // behind.
        chats->CloseAll();
        PumpUntil([this] { return wxTopLevelWindows.GetCount() <= 1; });
    }
}

TEST_F(ChatLabTest, TheManagerKeepsOneWindowPerColleague) {
    {
        // The size is stored before the first window opens, as that is when it is read. The width
        // of 450 is kept, while the height of 50 is first raised to 100 and then to the window's
        // minimum of 300.
        mdl::SettingsChangeSet change(*settings, 0);
        change.SetString(L"/view/imframe/w", L"450");
        change.SetString(L"/view/imframe/h", L"50");
    }
    gui::ImFrame* first = OpenWith("bob");
    ASSERT_NE(first, nullptr);
    // The stored size, each side at least 100.
    EXPECT_EQ(first->GetSize(), wxSize(450, 300)) << "the window's own minimum is 400 x 300";
    // Kept for comparison with the channel after reopening; it is never dereferenced.
    mdl::IImChannel* firstChannel = &first->GetChannel();

    // Opened again, minimised: the same window comes back, with no new conversation.
    first->Iconize(true);
    // Without this wait, the later check that the window is no longer minimised could pass before
    // it had ever been minimised.
    PumpUntil([&] { return first->IsIconized(); }, 3s);
    EXPECT_EQ(OpenWith("bob"), first);
    EXPECT_TRUE(PumpUntil([&] { return !first->IsIconized(); }, 5s));
    EXPECT_EQ(&first->GetChannel(), firstChannel);
    EXPECT_EQ(chats->CountWindows(), 1u);

    // Another colleague's window cascades 30 pixels down and right of the first.
    gui::ImFrame* other = OpenWith("carol");
    ASSERT_NE(other, nullptr);
    // (The counter is shared by every chat window of the process and goes round after 6.)
    const wxPoint step = other->GetPosition() - first->GetPosition();
    // Offsets grow by 30 pixels a window up to 6 x 30 = 180. If the first window had that last
    // offset, the next starts again at 0, a step of -180; otherwise the step is +30.
    EXPECT_TRUE(step == wxPoint(30, 30) || step == wxPoint(-180, -180)) << step.x << "," << step.y;
    EXPECT_EQ(chats->CountWindows(), 2u);

    // Closed and opened again: a new window over a new conversation.
    first->Close();
    // A closed window leaves the manager's count on a later turn of the loop, so opening bob's
    // chat at once could still find the old one.
    ASSERT_TRUE(PumpUntil([&] { return chats->CountWindows() == 1; }));
    gui::ImFrame* again = OpenWith("bob");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(chats->CountWindows(), 2u);

    // Signing in elsewhere closes every chat.
    {
        mdl::SettingsChangeSet change(*settings, 0);
        change.SetString(L"/server/address", L"https://elsewhere.test");
    }
    // The manager drops its windows as soon as the change takes effect, while wxWidgets destroys
    // them later. That is why this count is checked directly and the next one is pumped for.
    EXPECT_EQ(chats->CountWindows(), 0u);
    EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.GetCount() == 1; }));
}

// A foreign peer: baresip as bob on the lab registrar, plain text both ways and no typing or
// delivery notices; alice's engine signs in there too.
class BaresipChatTest : public ChatWindowsTest {
protected:
    // No presence server is involved here: alice signs in at the registrar with the default
    // options, and the chats start once she is in.
    void SetUp() override {
        FrameTest::SetUp();
        std::string why;
        ASSERT_TRUE(alicePhone.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        StartChats(alicePhone);
    }
    // The window of the chat `from` opened by writing `text`, once the text shows.
    gui::ImFrame* ChatFrom(e2e::BaresipPhone& from, const std::string& text) {
        // Counting from the present number lets this work while other chats are open, but the
        // sender must not have a window yet.
        const std::size_t before = chats->CountWindows();
        // The command names no recipient. The one contact in the phone's options is alice, so the
        // text goes to her.
        EXPECT_TRUE(from.Command("message", text));
        EXPECT_TRUE(PumpUntil([&] { return chats->CountWindows() == before + 1; }, 20s))
            << from.LogTail();
        gui::ImFrame* chat = chats->FindWindow(mdl::ImManager::PeerKey(sip::Uri(from.Aor())));
        EXPECT_NE(chat, nullptr);
        if (chat != nullptr) {
            EXPECT_TRUE(PumpUntil(
                [&] {
                    // Matches the end of the history only, because the name in front of the text
                    // depends on whether the list knows the sender.
                    return chat->GetHistory()->GetValue().ToStdWstring().ends_with(
                        orlisk::Utf8ToWideString(text));
                },
                10s))
                << chat->GetHistory()->GetValue();
        }
        return chat;
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alicePhone{loop, lab, registrar, {}};
    e2e::BaresipPhone bob{
        registrar,
        {.dumpAudio = false, .contacts = {"\"Alice\" <sip:alice@" + registrar.Domain() + ">"}}};
};

// alice's contact list at the lab's list server names bob, who writes from baresip without a
// name: the window's title, header and his lines name him as the list does.
class BaresipListedChatTest : public BaresipChatTest {
protected:
    void SetUp() override {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "contactListUri": "sip:myContacts@127.0.0.1:)" +
                      std::to_string(lab.SearchListPort()) + R"(;transport=tcp"})");
        BaresipChatTest::SetUp();
    }
    // Whether alice's list holds a member by `name`.
    bool Lists(const std::wstring& name) {
        mdl::IContactListManager* contacts = alicePhone.Account().GetContactListManager();
        // Reports "not yet" when there is no list manager, so that a caller can keep polling.
        if (contacts == nullptr) return false;
        const auto members = contacts->GetRemoteContacts();
        return std::any_of(members.begin(), members.end(),
                           [&name](const auto& member) { return member->GetOwnName() == name; });
    }
};

TEST_F(BaresipListedChatTest, AColleagueWhoWritesIsNamedAsTheListNamesHim) {
    // The list has to be loaded before bob writes, or the window would open under his address, the
    // case that the test of a later list covers.
    ASSERT_TRUE(PumpUntil([&] { return Lists(L"Bob Baker"); }, 30s)) << lab.Journal();
    gui::ImFrame* chat = ChatFrom(bob, "hello from baresip");
    ASSERT_NE(chat, nullptr);
    // Only the start is compared, since the title may carry a presence suffix after the name.
    EXPECT_TRUE(chat->GetTitle().StartsWith(L"Bob Baker")) << chat->GetTitle();
    EXPECT_EQ(chat->GetHeaderName()->GetLabel(), L"Bob Baker");
    EXPECT_EQ(chat->GetHistory()->GetValue(), L"\nBob Baker: \nhello from baresip");
    // A chat opened by an incoming message starts minimised, so it is restored before the
    // screenshot.
    chat->Restore();
    guitest::WaitShown(chat);
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "chat-named-colleague.png"));

    // A sender the list does not hold keeps the address he writes from.
    testsupport::TempDir sippDir;
    const auto scenario = sippDir.Path() / "stranger.xml";
    // Fills the sender and the text into a copy of the scenario in the temporary folder, so the
    // shared file stays unchanged.
    testsupport::WriteFilledScenario(
        SIPP_SCENARIO_DIR "/message_from_uac.xml",
        {{"FROM", "<sip:dave@" + registrar.Domain() + ">"}, {"TEXT", "who is this?"}}, scenario);
    testsupport::ChildProcess stranger(testsupport::ChildProcess::Options{
        .argv = testsupport::SippClientArguments(scenario, registrar.TcpPort(), "alice",
                                                 registrar.Domain(), 30s),
        .workingDirectory = sippDir.Path(),
        .logFile = sippDir.Path() / "stranger.log"});
    // Alice's engine answers the page on this thread's loop, so the loop must be pumped while the
    // sender runs. A blocking wait would keep the answer from being sent.
    ASSERT_TRUE(PumpUntil([&] { return !stranger.IsRunning(); }, 30s)) << stranger.LogTail();
    // The process has already ended, so this just collects its exit code. SIPp exits with 0 when
    // its calls succeeded.
    EXPECT_EQ(stranger.Wait(1s), 0) << "the page was answered 200\n" << stranger.LogTail();
    gui::ImFrame* other = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            other = chats->FindWindow(
                mdl::ImManager::PeerKey(sip::Uri("sip:dave@" + registrar.Domain())));
            return other != nullptr;
        },
        20s));
    // An unlisted sender is shown by user and domain, without the "sip:" scheme.
    const std::wstring address = orlisk::Utf8ToWideString("dave@" + registrar.Domain());
    EXPECT_TRUE(other->GetTitle().StartsWith(address)) << other->GetTitle();
    EXPECT_EQ(other->GetHeaderName()->GetLabel(), address);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return other->GetHistory()->GetValue().ToStdWstring().starts_with(L"\n" + address +
                                                                              L": \nwho is this?");
        },
        10s))
        << other->GetHistory()->GetValue();
}

// alice's contact list arrives while bob's chat is open: the window's title and header name him
// as the list does from then on.
TEST_F(BaresipChatTest, AContactListThatArrivesLaterNamesTheOpenChat) {
    gui::ImFrame* chat = ChatFrom(bob, "hello before your list");
    ASSERT_NE(chat, nullptr);
    const std::wstring address = orlisk::Utf8ToWideString("bob@" + registrar.Domain());
    // The chat must begin under the address; otherwise the change of name checked below would
    // prove nothing.
    ASSERT_EQ(chat->GetHeaderName()->GetLabel(), address);

    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "contactListUri": "sip:myContacts@127.0.0.1:)" +
                  std::to_string(lab.SearchListPort()) + R"(;transport=tcp"})");
    // Alice signed in before the list was configured, so her engine has to request its
    // configuration again to learn of it.
    alicePhone.Account().GetRemoteSettingsManager()->RequestConfiguration(
        lab.BaseUrlW() + L"/dialcraft/userinfo.xml", L"alice", L"alice-secret");
    // The wait covers fetching the configuration, loading the list and renaming the window, which
    // stays open throughout.
    EXPECT_TRUE(PumpUntil([&] { return chat->GetHeaderName()->GetLabel() == L"Bob Baker"; }, 30s))
        << chat->GetHeaderName()->GetLabel();
    EXPECT_TRUE(chat->GetTitle().StartsWith(L"Bob Baker")) << chat->GetTitle();
    chat->Restore();
    guitest::WaitShown(chat);
    Pump(400ms);
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "chat-named-later.png"));
}

TEST_F(BaresipChatTest, PlainTextGoesBothWays) {
    ASSERT_TRUE(bob.Command("message", "hello from baresip"));
    ASSERT_TRUE(PumpUntil([&] { return chats->CountWindows() == 1; }, 20s)) << bob.LogTail();
    gui::ImFrame* chat =
        chats->FindWindow(mdl::ImManager::PeerKey(sip::Uri("sip:bob@" + registrar.Domain())));
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Leaves the sender's name out of the comparison; what matters here is the layout and
            // the unchanged text.
            return chat->GetHistory()->GetValue().ToStdWstring().ends_with(
                L": \nhello from baresip");
        },
        10s))
        << chat->GetHistory()->GetValue();

    int accepted = 0;
    // Declared after the counter it refers to, so it disconnects before the counter goes out of
    // scope.
    boost::signals2::scoped_connection counting =
        chat->GetChannel().ConnectMessageAccepted([&accepted] { ++accepted; });
    // The window opened minimised. It has to be restored, raised and active before the simulated
    // typing can reach its input field.
    chat->Restore();
    chat->Raise();
    PumpUntil([chat] { return chat->IsActive(); }, 5s);
    Focus(chat->GetInput());
    Type("hi baresip");
    Key(WXK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return bob.LogHas("hi baresip"); }, 20s)) << bob.LogTail();
    // The text reaching baresip and its acceptance arriving back at alice are separate events, so
    // each has its own wait.
    EXPECT_TRUE(PumpUntil([&] { return accepted >= 1; }, 10s));
    // Checked after the acceptance, when the outcome of the message is known.
    EXPECT_EQ(chat->GetHistory()->GetValue().Find("Couldn't deliver"), wxNOT_FOUND);
}

}  // namespace
