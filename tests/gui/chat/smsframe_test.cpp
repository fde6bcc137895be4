// The SMS windows under Xvfb, sending through the account's SMS service to the lab server's
// send-SMS address in alice's name, with alice's configuration (send address, limit, "sms"
// lines) as the lab provisions it and downloads it to the account: modes and banner, recipient
// rows, the "From:" chooser, the character limit, keys, removing and adding recipients, and the
// window manager. Writes
// sms-compose.png, sms-sending.png, sms-all-sent.png, sms-partly-failed.png,
// sms-unavailable.png and sms-from.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "chat/smscontactlistitem.h"
#include "chat/smscontactlistwindow.h"
#include "chat/smsframe.h"
#include "chat/smsframemanager.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/individualcontact.h"
#include "engine/core/settingschangeset.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/messaging/smsmanager.h"
#include "engine/remotesettings/phonelabelmanager.h"
#include "engine/remotesettings/remotesettingsmanager.h"
#include "engine/rest/userticketmanager.h"
#include "kit/accessibletree.h"
#include "kit/guienvironment.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/linuxsecurity.h"
#include "support/fakeuseraccount.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/tempdir.h"
#include "toolkit/staticbitmapex.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;
using Row = gui::SmsContactListItem;

// With both lists left empty and a plain address, as for Nils Noll below, the person has no number
// at all. The defaults let such a person be written with name and address only.
struct Person {
    std::string name;
    std::string uri;  // ";user=phone" gives the identity a number
    std::vector<mdl::ContactInfo::PhoneEntry> work{}, mobile{};
};

// A contact as the manager gets one from the contact list: an individual contact copied from
// a contact-list entry with its record.
std::shared_ptr<mdl::Contact> Contact(const Person& p) {
    sip::NameAddr address(p.uri);
    address.displayName() = p.name;
    mdl::ContactInfo record;
    record.fullName = orlisk::Utf8ToWideString(p.name);
    record.workNumbers = p.work;
    record.mobileNumbers = p.mobile;
    // The list entry is a local of this call and the returned contact a separate object. Two calls
    // for the same person therefore give two objects with the same address, which the manager test
    // relies on.
    const mdl::LocalListContact listed(nullptr, mdl::RemoteId(address, false), record, L"id");
    return std::make_shared<mdl::IndividualContact>(address, listed);
}

// alice as the default seed has her, with a mobile number (the lab refuses a sender without
// one), and the SMS service's answers for some recipient numbers: a server error, or the
// service's word for a refusal.
const char* const kSeed = R"({
  "domain": "lab.dialcraft.test",
  "users": [
    { "userId": "alice", "password": "alice-secret", "displayName": "Alice Archer",
      "extension": "1001",
      "card": { "givenName": "Alice", "familyName": "Archer",
                "numbers": [ { "kind": "cell", "number": "+46701001" } ] } }
  ],
  "smsAnswers": { "+46709000500": "500", "07011122": "500", "+46709000601": "FAILED_TO_SEND",
                  "+46709000602": "NO_MOBILE_PHONE", "+46709000604": "NO_SMS_PROVIDER",
                  "+46709000605": "MAX_LENGTH_EXCEEDED", "+46709000699": "NO_SUCH_WORD" }
})";

// The stream is a temporary, so the file is written out and closed by the end of the statement,
// before the lab server is started with its path.
std::filesystem::path WriteSeed(const std::filesystem::path& folder) {
    const auto file = folder / "seed.json";
    std::ofstream(file) << kSeed;
    return file;
}

// Each answered by the lab as its seed and rules say for the number.
const Person kAnna{"Anna Berg", "sip:anna@lab.test", {}, {{L"+46 70-111 11", L""}}};
// Too short to be a usable number: the row ends as InvalidNumber, while Carl's seeded "500" ends
// as SendError. The two give the send test two different failures.
const Person kBob{"Bob Dahl", "sip:bob@lab.test", {}, {{L"12", L""}}};
const Person kCarl{"Carl Ek", "sip:carl@lab.test", {}, {{L"+46709000500", L""}}};
const Person kDora{"Dora Falk", "sip:dora@lab.test", {}, {{L"+46702222", L""}}};

// Each test has its own lab server, settings and account. The usual order is Provision, Start,
// Open: the service needs the downloaded send address to run, and a window opened before it runs
// comes up as unavailable.
class SmsFrameTest : public testing::Test {
protected:
    // The body runs once the members are built, so the lab is already up and its address known.
    // The account gets a plain pointer to the remote settings manager, which the destructor takes
    // back.
    SmsFrameTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-name", L"alice");
        settings.Seed(L"/server/user-pwd", L"alice-secret");
        settings.Seed(L"/server/instance", L"<install-1>");
        account.SetRemoteSettingsManager(remote.get());
    }
    // The order matters. The windows refer to the SMS manager, so they go first, and since Destroy
    // only queues the deletion, events are pumped until no top-level window is left. The services
    // object is shared by the tests of the process and has to be reset for the next one. The SMS
    // manager stops while the account still has its remote settings.
    ~SmsFrameTest() override {
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<gui::SmsFrame*>(window) != nullptr) window->Destroy();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        services().remoteSettings.reset();
        services().phoneLabels = nullptr;
        sms->ForceStop();
        account.SetRemoteSettingsManager(nullptr);
    }
    static guitest::FakeGuiServices& services() {
        return guitest::GuiEnvironment::Get().Services();
    }

    // alice's configuration as the lab provisions it after `overrides` (members of its
    // configuration request besides the user id), downloaded by the account; the windows read
    // the same.
    void Provision(const std::string& overrides = "") {
        // `overrides` is spliced in as it stands, so it must begin with a comma: `, "sendSmsUrl":
        // ""` gives {"userId": "alice", "sendSmsUrl": ""}, and an empty string gives {"userId":
        // "alice"}.
        lab.Admin("POST", "/_admin/configuration", R"({"userId": "alice")" + overrides + "}");
        // The count is taken before the request, so that a second Provision in one test waits for
        // its own download and is not satisfied by the first one's update.
        const int before = updates;
        remote->RequestConfiguration(lab.BaseUrlW() + L"/dialcraft/userinfo.xml", L"alice",
                                     L"alice-secret");
        ASSERT_TRUE(PumpUntil([&] { return updates > before; }, 30s)) << lab.Journal();
        // Taken only after the update has arrived, and again after each download, so that windows
        // opened from now on read the new configuration.
        services().remoteSettings = remote->GetRemoteSettings();
    }
    void Start() {
        sms->Start();
        ASSERT_TRUE(sms->IsRunning());
    }
    gui::SmsFrame* Open(const std::vector<Person>& people) {
        std::vector<std::shared_ptr<mdl::Contact>> contacts;
        for (const Person& p : people) contacts.push_back(Contact(p));
        // Without a parent the window is a top-level one, which is how the destructor finds it. It
        // is freed through Destroy and not by the test.
        auto* window = new gui::SmsFrame(*sms, contacts, nullptr, wxID_ANY, "SMS", wxPoint(60, 60),
                                         wxSize(560, 360), wxDEFAULT_FRAME_STYLE, "frame");
        window->Show();
        guitest::WaitShown(window);
        return window;
    }
    // The handler has run when this returns and no other events have been pumped, so a test can
    // check the Sending mode on the very next line.
    static void Press(wxButton* button) {
        wxCommandEvent press(wxEVT_BUTTON, button->GetId());
        press.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(press);
    }
    static void Shot(const char* name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }
    // True for a full success and a partial failure alike, so tests check the mode afterwards. It
    // is also true before a send has begun: waiting on it makes sense only after the button was
    // pressed.
    static bool Settled(gui::SmsFrame* window) {
        return window->GetMode() != gui::SmsFrame::Sending;
    }
    // The SMS documents the lab received, each once (the service's first try of a message may
    // meet the authentication challenge), in arrival order.
    std::vector<std::string> Bodies() const {
        // Equal documents count as one, so the size is the number of different messages and not of
        // requests. A resend repeats a document word for word; tests clear the journal first to
        // see it.
        std::vector<std::string> out;
        for (const auto& e : lab.JournalEntriesUnder("/api/sms"))
            if (e.method == "POST" && std::find(out.begin(), out.end(), e.body) == out.end())
                out.push_back(e.body);
        return out;
    }
    static std::wstring Banner(gui::SmsFrame* window) {
        return window->GetBannerText()->GetLabel().ToStdWstring();
    }
    // In the order of the rows, which is that of the contacts passed to Open, whereas the banner
    // names failures in the order they arrive.
    static std::vector<Row::Status> Statuses(gui::SmsFrame* window) {
        std::vector<Row::Status> out;
        for (Row* row : window->GetRows()) out.push_back(row->GetShownStatus());
        return out;
    }

    // The order of the members is part of the set-up: the seed is written into the folder before
    // the lab reads it, the certificate store needs the lab's CA file, and the HTTP manager keeps
    // to a store that must outlive it. Destruction runs the other way, so the SMS manager goes
    // first, with the account still there.
    testsupport::TempDir dir;
    testsupport::LabServerProcess lab{{.seedFile = WriteSeed(dir.Path())}};
    testsupport::TempDir certDir;
    mdl::CertStore certs{(certDir.Path() / "certs").wstring(), true, lab.CaFile().wstring()};
    std::shared_ptr<mdl::HttpManager> http =
        std::make_shared<mdl::HttpManager>(&certs, "dialcraft-test/1.0");
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    mdl::UserTicketManager tickets{http, settings, account.GetServerOrigins()};
    testsupport::NoPhoneLabels noLabels;
    // The protection key is kept in a file in the test's folder and the desktop's secret service
    // is switched off, so the test depends on no keyring.
    std::shared_ptr<mdl::RemoteSettingsManager> remote = mdl::RemoteSettingsManager::Create(
        account, tickets, noLabels, account.GetServerOrigins(),
        {std::make_shared<mdl::LinuxSecurity>(mdl::LinuxSecurity::Options{
             .keyFile = dir.Path() / "data-protection.key", .useSecretService = false}),
         {}});
    int updates = 0;
    // Declared after the counter it raises, so the connection is released first and the callback
    // cannot run on a counter that is gone.
    std::shared_ptr<boost::signals2::scoped_connection> updated =
        remote->ConnectUpdated([this](auto&, auto&, auto*) { ++updates; });
    std::unique_ptr<mdl::SmsManager> sms = std::make_unique<mdl::SmsManager>(account, account);
};

TEST_F(SmsFrameTest, ANewWindowComposesAndTheSendButtonFollowsTheText) {
    // The limit of 12 serves the checks at the end of the test. The only line has the service
    // "voice", so there is no sender to choose and the window shows no chooser.
    Provision(R"(, "smsCharacterLimit": 12,
                   "smsLines": [{"number": "+46701009", "description": "Desk", "service": "voice"}])");
    Start();
    gui::SmsFrame* window = Open({kAnna});
    EXPECT_EQ(window->GetTitle(), "SMS Anna Berg");
    EXPECT_EQ(Banner(window), L"Replies to this SMS will not be received here");
    EXPECT_FALSE(window->GetSendButton()->IsEnabled());
    EXPECT_TRUE(window->GetTextField()->IsEnabled());
    EXPECT_EQ(window->GetFromChooser(), nullptr) << "a voice line only";
    Shot("sms-compose.png");

    window->SetMessageText(L"h");
    EXPECT_TRUE(window->GetSendButton()->IsEnabled());
    window->SetMessageText(L"");
    EXPECT_FALSE(window->GetSendButton()->IsEnabled());

    // Typed keys: Enter never breaks the line nor sends, whatever modifier is held.
    wxWindow* field = window->GetTextField();
    // The keys go to the focused control, so the focus is set first; the wait below lets the typed
    // text arrive before Enter is tried on it.
    field->SetFocus();
    ASSERT_TRUE(guitest::TypeText(field, "hi"));
    ASSERT_TRUE(PumpUntil([&] { return window->GetTextField()->GetValue() == "hi"; }, 5s));
    for (int modifiers : {wxMOD_NONE, wxMOD_SHIFT, wxMOD_CONTROL}) {
        EXPECT_TRUE(guitest::PressKey(field, WXK_RETURN, modifiers));
        EXPECT_EQ(window->GetTextField()->GetValue(), "hi") << modifiers;
    }
    // Still composing, so none of the three Enter presses started a send.
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::Compose);
    // The provisioned limit holds for typed and set text alike: every key has been read.
    ASSERT_TRUE(guitest::TypeText(field, "0123456789abc"));
    // "hi" already takes two of the 12 characters, so ten of the 13 typed ones fit and "abc" is
    // dropped.
    EXPECT_EQ(window->GetTextField()->GetValue(), "hi0123456789");
    // Set text is cut and not refused: of 20 characters the first 12 stay.
    window->SetMessageText(std::wstring(20, L'x'));
    EXPECT_EQ(window->GetTextField()->GetValue(), std::wstring(12, L'x'));
    EXPECT_TRUE(Bodies().empty());
}

TEST_F(SmsFrameTest, RowsSendTheirOwnSmsAndResendGoesOnlyToTheFailedOnes) {
    Provision();
    Start();
    // Carl's number meets the server error of the seed; Bob's refusal comes late, so Carl's is
    // the first failure to arrive.
    lab.ArmFault(R"({"path": "/api/sms", "bodyContains": "to=\"12\"", "delayMs": 1500})");
    // Three recipients give the title "SMS group"; a single one would be named in it.
    gui::SmsFrame* window = Open({kAnna, kBob, kCarl});
    EXPECT_EQ(window->GetTitle(), "SMS group");
    window->SetMessageText(L"line\vbreak");
    Press(window->GetSendButton());
    // Checked before any event is pumped: the press itself switches the mode, locks the field and
    // the button and hides the rows' delete buttons, so the recipients can't change while answers
    // are awaited.
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::Sending);
    EXPECT_EQ(Banner(window), L"Sending SMS...");
    EXPECT_FALSE(window->GetTextField()->IsEnabled());
    EXPECT_FALSE(window->GetSendButton()->IsEnabled());
    EXPECT_FALSE(window->GetRows()[1]->GetDeleteButton()->IsShown());
    Shot("sms-sending.png");
    ASSERT_TRUE(PumpUntil([&] { return Settled(window); }, 30s));

    EXPECT_EQ(window->GetMode(), gui::SmsFrame::PartlyFailed);
    // Carl comes before Bob although his row is below: his answer arrives at once and Bob's is
    // held back by 1500 ms. The statuses that follow are in row order instead.
    EXPECT_EQ(Banner(window), L"SMS failed for Carl Ek, Bob Dahl");
    EXPECT_EQ(window->GetSendButton()->GetLabel(), "Resend");
    EXPECT_EQ(Statuses(window),
              (std::vector<Row::Status>{Row::Sent, Row::InvalidNumber, Row::SendError}));
    const auto rows = window->GetRows();
    EXPECT_EQ(rows[0]->GetStatusIcon()->GetToolTipText(), "Message sent");
    EXPECT_EQ(rows[1]->GetStatusIcon()->GetToolTipText(), "The number can not handle SMS messages");
    EXPECT_EQ(rows[2]->GetStatusIcon()->GetToolTipText(), "The system encountered an error");
    EXPECT_TRUE(rows[1]->GetDeleteButton()->IsShown());
    Shot("sms-partly-failed.png");
    // The written number without blanks and hyphens, the vertical tab as a line feed.
    auto bodies = Bodies();
    ASSERT_EQ(bodies.size(), 3u);
    // The written "+46 70-111 11" becomes "+467011111" in the document. Exactly one message may
    // carry it, so the number is not lent to another row.
    EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(),
                            [](const std::string& b) {
                                return b.find("<message to=\"+467011111\">line\nbreak</message>") !=
                                       std::string::npos;
                            }),
              1);

    // The resent documents equal the earlier ones, and Bodies would merge them; with an empty
    // journal the two it finds must come from this second press.
    lab.ClearJournal();
    Press(window->GetSendButton());
    ASSERT_TRUE(PumpUntil([&] { return Settled(window); }, 30s));
    bodies = Bodies();
    EXPECT_EQ(bodies.size(), 2u) << "Anna already has it";
    for (const auto& body : bodies) EXPECT_EQ(body.find("+467011111"), std::string::npos);
    EXPECT_EQ(Banner(window), L"SMS failed for Carl Ek, Bob Dahl");

    // Editing the text starts over: every row idle, the next send goes to all.
    window->SetMessageText(L"again");
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::Compose);
    EXPECT_EQ(window->GetSendButton()->GetLabel(), "Send");
    EXPECT_EQ(Statuses(window), (std::vector<Row::Status>{Row::Idle, Row::Idle, Row::Idle}));
    // Cleared again, so the three documents counted below are those of the new text, Anna's among
    // them although her row had been sent before.
    lab.ClearJournal();
    Press(window->GetSendButton());
    ASSERT_TRUE(PumpUntil([&] { return Settled(window); }, 30s));
    EXPECT_EQ(Bodies().size(), 3u);
}

// Each answer of the service shows on its row as its status icon's tooltip; an answer the
// program does not know is a failure to send.
TEST_F(SmsFrameTest, EachRowShowsTheServicesAnswerForItsNumber) {
    Provision();
    Start();
    // The numbers match the answers in the seed. Dora's has no entry there and is accepted; the
    // one ending in 699 is answered with a word the program does not know and must end like the
    // one ending in 601.
    const struct {
        Person person;
        Row::Status status;
        const char* tooltip;
    } cases[] = {
        {kDora, Row::Sent, "Message sent"},
        {{"Ada", "sip:ada@lab.test", {}, {{L"+46709000601", L""}}},
         Row::FailedToSend,
         "The system encountered an error"},
        {{"Bo", "sip:bo@lab.test", {}, {{L"+46709000602", L""}}},
         Row::NoMobilePhone,
         "Could not find a mobile phone number for the recipient"},
        {{"Cy", "sip:cy@lab.test", {}, {{L"+46709000604", L""}}},
         Row::NoSmsProvider,
         "There is no SMS service in this system"},
        {{"Di", "sip:di@lab.test", {}, {{L"+46709000605", L""}}},
         Row::MaxLengthExceeded,
         "The maximum amount of allowed characters was exceeded"},
        {{"Ed", "sip:ed@lab.test", {}, {{L"+46709000699", L""}}},
         Row::FailedToSend,
         "The system encountered an error"},
    };
    std::vector<Person> people;
    // The rows keep this order, which lets the loop below pair row i with case i; the size is
    // asserted first so that the indexing holds.
    for (const auto& c : cases) people.push_back(c.person);
    gui::SmsFrame* window = Open(people);
    window->SetMessageText(L"answers");
    Press(window->GetSendButton());
    ASSERT_TRUE(PumpUntil([&] { return Settled(window); }, 30s));
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::PartlyFailed);
    const auto rows = window->GetRows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].person.name);
        EXPECT_EQ(rows[i]->GetShownStatus(), cases[i].status);
        EXPECT_EQ(rows[i]->GetStatusIcon()->GetToolTipText(), cases[i].tooltip);
        // Only a sent row is left out of a resend, whatever the reason another one failed.
        EXPECT_EQ(rows[i]->NeedsSending(), cases[i].status != Row::Sent);
    }
    // One document for each of the six numbers: the refused ones were sent as well, so the
    // refusals come from the service's answers and not from a check made beforehand.
    EXPECT_EQ(Bodies().size(), rows.size());
}

TEST_F(SmsFrameTest, AllReachedClearsTheFieldAndTheRows) {
    Provision();
    Start();
    gui::SmsFrame* window = Open({kAnna, kDora});
    window->SetMessageText(L"see you at ten");
    Press(window->GetSendButton());
    ASSERT_TRUE(PumpUntil([&] { return Settled(window); }, 30s));
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::AllSent);
    EXPECT_EQ(Banner(window), L"SMS successfully sent");
    EXPECT_TRUE(window->GetTextField()->GetValue().empty());
    EXPECT_TRUE(window->GetTextField()->IsEnabled());
    // After a full success the rows return to Idle, ready for the next message. After a partial
    // failure they keep their outcomes, as the resend test shows.
    EXPECT_EQ(Statuses(window), (std::vector<Row::Status>{Row::Idle, Row::Idle}));
    EXPECT_EQ(Bodies().size(), 2u);
    Shot("sms-all-sent.png");
}

TEST_F(SmsFrameTest, ARowWithoutANumberOrAServiceThatThrowsFailsAtOnce) {
    Provision();
    Start();
    // Nils has no work or mobile number and his address lacks ";user=phone", so his chooser has
    // nothing to offer and shows a sentence in place of a number.
    gui::SmsFrame* window = Open({kAnna, {"Nils Noll", "sip:nils@lab.test"}});
    EXPECT_EQ(window->GetRows()[1]->GetNumberChooser()->GetValue(), "Nils Noll has no number");
    window->SetMessageText(L"hello");
    Press(window->GetSendButton());
    // The window leaves Sending only when each row has an outcome. A row that can't send must
    // report its failure too, or this wait would run out.
    ASSERT_TRUE(PumpUntil([&] { return Settled(window); }, 30s)) << "the window left Sending";
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::PartlyFailed);
    EXPECT_EQ(Banner(window), L"SMS failed for Nils Noll");
    EXPECT_EQ(Statuses(window), (std::vector<Row::Status>{Row::Sent, Row::SendError}));
    // Only Anna's message reached the lab; the row without a number fails without a request.
    EXPECT_EQ(Bodies().size(), 1u);
}

TEST_F(SmsFrameTest, WithoutASendAddressTheWindowWaitsForTheService) {
    Provision(R"(, "sendSmsUrl": "")");
    // The manager is started directly because the fixture's Start asserts that it runs, and with
    // an empty send address it must not.
    sms->Start();
    ASSERT_FALSE(sms->IsRunning());
    gui::SmsFrame* window = Open({kAnna});
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::ServiceUnavailable);
    EXPECT_EQ(Banner(window), L"The SMS service is not available");
    EXPECT_FALSE(window->GetTextField()->IsEnabled());
    EXPECT_FALSE(window->GetSendButton()->IsEnabled());
    Shot("sms-unavailable.png");

    // Stopped before the new configuration is fetched, so that the next start begins afresh and
    // finds the send address.
    sms->ForceStop();
    Provision();
    Start();
    // The window is the one opened while the service was down: it learns of the start by itself,
    // once events are pumped, and need not be opened again.
    ASSERT_TRUE(PumpUntil([&] { return window->GetMode() == gui::SmsFrame::ServiceAvailable; }));
    EXPECT_TRUE(window->GetTextField()->IsEnabled());
    EXPECT_TRUE(window->GetSendButton()->IsEnabled());
    EXPECT_EQ(Banner(window), L"Replies to this SMS will not be received here");
}

// Voice lines stand among the SMS lines: the list leaves them out, and one named like an SMS
// line does not lend that line its number.
TEST_F(SmsFrameTest, TheFromChooserSendsAsMeOrAsALine) {
    Provision(R"(, "smsLines": [{"number": "+46701009", "description": "Sales", "service": "voice"},
                                {"number": "+46701001", "description": "Sales"},
                                {"number": "+46701008", "description": "", "service": "voice"},
                                {"number": "+46701002", "description": ""}])");
    Start();
    gui::SmsFrame* window = Open({kDora});
    wxChoice* from = window->GetFromChooser();
    ASSERT_NE(from, nullptr);
    // "Me" and the two lines without a "service" member; the two voice lines are left out. A line
    // with an empty description is listed by its number.
    ASSERT_EQ(from->GetCount(), 3u);
    EXPECT_EQ(from->GetString(0), "Me");
    EXPECT_EQ(from->GetString(1), "Sales");
    EXPECT_EQ(from->GetString(2), "+46701002");
    from->SetSelection(1);
    Shot("sms-from.png");
    struct Case {
        int choice;
        std::string attribute;
    };
    // Choice 1 must give +46701001 and not +46701009, the number of the voice line that is also
    // called "Sales".
    for (const Case& c :
         {Case{0, ""}, Case{1, " from=\"+46701001\""}, Case{2, " from=\"+46701002\""}}) {
        from->SetSelection(c.choice);
        lab.ClearJournal();
        // The text is set anew in each round because a successful send has cleared the field.
        window->SetMessageText(L"from " + std::to_wstring(c.choice));
        Press(window->GetSendButton());
        ASSERT_TRUE(PumpUntil([&] { return Settled(window); }, 30s));
        const auto bodies = Bodies();
        ASSERT_EQ(bodies.size(), 1u);
        // The whole opening tag is compared, so for "Me" the attribute has to be missing
        // altogether: <message to="+46702222">.
        EXPECT_NE(bodies[0].find("<message" + c.attribute + " to=\"+46702222\">"),
                  std::string::npos)
            << bodies[0];
    }
}

// A screen reader reads the sender choice with its label, the rows, field and buttons by name, and
// reads each control focused as the focus goes to it.
TEST_F(SmsFrameTest, AScreenReaderReadsEachControlByNameAndTheFocusedOneFocused) {
    // One SMS line is provisioned so that the sender chooser exists and is read along with the
    // other controls; the check below makes sure of it.
    Provision(R"(, "smsLines": [{"number": "+46701001", "description": "Sales"}])");
    Start();
    gui::SmsFrame* window = Open({kAnna, kDora});
    ASSERT_NE(window->GetFromChooser(), nullptr);
    guitest::ExpectNamedAndFocusRead(*window, "SMS window");
    Shot("sms-screen-reader.png");
}

TEST_F(SmsFrameTest, TheChooserListsTheNumbersMobileFirstChosenAndKeepsTheLastOutcome) {
    Provision();
    Start();
    // The account's labels as it has them before any fetch.
    mdl::labels::PhoneLabelManager labels(settings, {}, {}, nullptr);
    services().phoneLabels = &labels;
    // Covers each source of an entry: a work number without a label, one with a known label, one
    // with an unknown label, a mobile number and the number in the address itself.
    const Person erik{"Erik Gran",
                      "<sip:+46709999@lab.test;user=phone>",
                      {{L"+46 8 123 45", L""}, {L"+46 8 7", L"PAGER"}, {L"+46 8 8", L"NO-SUCH"}},
                      {{L"070-111 22", L""}}};
    gui::SmsFrame* window = Open({erik});
    wxComboBox* chooser = window->GetRows()[0]->GetNumberChooser();
    // Work numbers come first, then the mobile one, and the address's own number last and without
    // a name. "PAGER" is shown as "Pager", while the unknown "NO-SUCH" falls back to "business".
    const std::vector<std::string> expected{"Erik Gran business +46 8 123 45",
                                            "Erik Gran Pager +46 8 7", "Erik Gran business +46 8 8",
                                            "Erik Gran mobile 070-111 22", "+46709999"};
    std::vector<std::string> entries;
    for (unsigned i = 0; i < chooser->GetCount(); ++i)
        entries.push_back(chooser->GetString(i).ToStdString());
    EXPECT_EQ(entries, expected);
    // Index 3 is the mobile number: it is chosen at the start although three business numbers
    // stand before it.
    EXPECT_EQ(chooser->GetSelection(), 3);
    // The chooser takes its text's width; the icons sit at the row's right end.
    Row* first = window->GetRows()[0];
    const int iconsRight = first->GetDeleteButton()->GetRect().GetRight();
    EXPECT_GE(iconsRight, first->GetClientSize().x - 10);
    EXPECT_LT(chooser->GetRect().GetRight(), first->GetStatusIcon()->GetRect().GetLeft());
    // A change of the contact fills the chooser again, once, keeping the chosen number.
    chooser->SetSelection(4);
    // The calendar state matters here only as a change of the contact. An equal count afterwards
    // shows that the list was replaced and not appended to.
    first->GetContact()->SetCalendarState(2);
    EXPECT_EQ(chooser->GetCount(), expected.size());
    EXPECT_EQ(chooser->GetSelection(), 4);
    chooser->SetSelection(3);

    // The seed answers this number with a server error.
    window->SetMessageText(L"hej");
    Press(window->GetSendButton());
    ASSERT_TRUE(PumpUntil([&] { return Settled(window); }, 30s));
    const auto bodies = Bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("to=\"07011122\""), std::string::npos) << bodies[0];
    Row* row = window->GetRows()[0];
    EXPECT_EQ(row->GetShownStatus(), Row::SendError);
    // Setting the selection from code sends no event, so the event that a user's choice would
    // cause is sent by hand, with the index it would carry.
    const auto choose = [&](int index) {
        chooser->SetSelection(index);
        wxCommandEvent event(wxEVT_COMBOBOX, chooser->GetId());
        event.SetEventObject(chooser);
        event.SetInt(index);
        chooser->GetEventHandler()->ProcessEvent(event);
    };
    // The outcome belongs to the number it was reported for: +46709999 has not been tried and
    // shows Idle, and going back to the mobile number brings its SendError back.
    choose(4);
    EXPECT_EQ(row->GetShownStatus(), Row::Idle);
    choose(3);
    EXPECT_EQ(row->GetShownStatus(), Row::SendError);
}

TEST_F(SmsFrameTest, RemovingTheLastRowAndAddingAListContact) {
    Provision();
    Start();
    gui::SmsFrame* window = Open({kAnna});
    window->SetMessageText(L"hello");
    Row* row = window->GetRows()[0];
    wxStaticBitmapEx* remove = row->GetDeleteButton();
    ASSERT_TRUE(guitest::Click(remove));
    // The row goes away only as events are handled, so the test waits for it. `row` and `remove`
    // must not be used from here on.
    ASSERT_TRUE(PumpUntil([&] { return window->GetRows().empty(); }, 5s));
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::NoRecipients);
    EXPECT_EQ(window->GetTitle(), "SMS group");
    EXPECT_FALSE(window->GetTextField()->IsEnabled());
    EXPECT_FALSE(window->GetSendButton()->IsEnabled());

    // Only an entry of the contact list is taken, as a recipient of its own, each time.
    window->AddDroppedContact(Contact(kDora));
    EXPECT_TRUE(window->GetRows().empty()) << "not a contact-list entry";
    // Built by hand because Contact() returns an individual contact, which the window has just
    // ignored; this one is the list entry itself.
    sip::NameAddr address(kDora.uri);
    address.displayName() = kDora.name;
    mdl::ContactInfo record;
    record.mobileNumbers = kDora.mobile;
    const auto listed = std::make_shared<mdl::LocalListContact>(
        nullptr, mdl::RemoteId(address, false), record, L"dora");
    window->AddDroppedContact(listed);
    window->SetMode(gui::SmsFrame::Compose);
    ASSERT_EQ(window->GetRows().size(), 1u);
    // The row holds a contact of its own and not the entry that was dropped.
    EXPECT_NE(window->GetRows()[0]->GetContact(), listed);
    EXPECT_EQ(window->GetTitle(), "SMS Dora Falk");
    EXPECT_TRUE(window->GetTextField()->IsEnabled());
    EXPECT_TRUE(window->GetSendButton()->IsEnabled());
    // The same entry is taken a second time: recipients are not checked for duplicates, and with
    // two rows the title turns back to "SMS group".
    window->AddDroppedContact(listed);
    EXPECT_EQ(window->GetRows().size(), 2u);
    EXPECT_EQ(window->GetTitle(), "SMS group");
}

TEST_F(SmsFrameTest, TheManagerKeepsOneWindowPerContactAndClosesThemForAnotherUserOrServer) {
    Provision();
    Start();
    // Held by a pointer so that the test can end the manager while windows are still open.
    auto manager = std::make_unique<gui::SmsFrameManager>(*sms, &settings);
    manager->OpenSmsFrame(Contact(kAnna), L"", L"first");
    ASSERT_EQ(manager->CountWindows(), 1u);
    // The lookup goes by the remote id, so a contact object made just for this call finds the
    // window.
    gui::SmsFrame* anna = manager->FindWindow(Contact(kAnna)->GetRemoteId());
    ASSERT_NE(anna, nullptr);
    guitest::WaitShown(anna);
    EXPECT_EQ(anna->GetTextField()->GetValue(), "first");
    // Another object of the same party raises the window; its text is not taken.
    manager->OpenSmsFrame(Contact(kAnna), L"", L"second");
    EXPECT_EQ(manager->CountWindows(), 1u);
    EXPECT_EQ(anna->GetTextField()->GetValue(), "first");

    const auto group = std::vector<std::shared_ptr<mdl::Contact>>{Contact(kBob), Contact(kDora)};
    // Opened twice on purpose: group windows are not matched by their recipients, so the same
    // group gets two windows.
    manager->OpenGroupSmsFrame(group);
    manager->OpenGroupSmsFrame(group);
    // A destroyed window stays in the list until its deletion is carried out, so those being
    // deleted are skipped.
    const auto smsWindows = [] {
        std::vector<gui::SmsFrame*> out;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* s = dynamic_cast<gui::SmsFrame*>(w); s && !s->IsBeingDeleted())
                out.push_back(s);
        return out;
    };
    // Anna's window and the two group windows; the manager's own count covers Anna's alone.
    EXPECT_EQ(smsWindows().size(), 3u);
    EXPECT_EQ(manager->CountWindows(), 1u);

    // Another user or another server closes the contact windows; the group windows stay.
    struct Change {
        const wchar_t* key;
        const wchar_t* value;
    };
    // Each round starts with one window for Anna. In the first the open one is raised; in the
    // second a new one is made, since the change of user has closed it.
    for (const Change& c : {Change{L"/server/user-name", L"bob"},
                            Change{L"/server/address", L"https://other.example"}}) {
        SCOPED_TRACE(testing::Message() << c.key);
        manager->OpenSmsFrame(Contact(kAnna), L"", L"");
        ASSERT_EQ(manager->CountWindows(), 1u);
        mdl::SettingsChangeSet(settings, 0).SetString(c.key, c.value);
        ASSERT_TRUE(PumpUntil([&] { return smsWindows().size() == 2; }, 5s));
        EXPECT_EQ(manager->CountWindows(), 0u);
        for (gui::SmsFrame* w : smsWindows()) EXPECT_EQ(w->GetTitle(), "SMS group");
    }

    // A closed window's contact gets a new, empty window.
    manager->OpenSmsFrame(Contact(kAnna), L"", L"");
    gui::SmsFrame* again = manager->FindWindow(Contact(kAnna)->GetRemoteId());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->GetTextField()->GetValue().empty());
    // Destroyed directly and not through the manager, whose count must still drop to 0 once the
    // window is gone.
    again->Destroy();
    ASSERT_TRUE(PumpUntil([&] { return manager->CountWindows() == 0; }, 5s));

    // Windows that outlive their manager close without calling into it.
    manager.reset();
    // Only the two group windows are left by now. The helper returns a copy of the list, so
    // destroying them does not disturb the loop.
    for (gui::SmsFrame* w : smsWindows()) w->Destroy();
    EXPECT_TRUE(PumpUntil([&] { return smsWindows().empty(); }, 5s));
}

}  // namespace
