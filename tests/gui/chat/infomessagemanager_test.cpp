// Call-information messages under Xvfb over alice's account signed in to the lab and its
// registrar: real incoming calls from SIPp (a diversion with or without privacy, an asserted
// caller with a card) and from a baresip phone; the recipients' and callers' cards from the
// lab's card service; the mail links as a mail handler registered in the test's own XDG folders
// receives them; the SMS windows of the manager's own window manager; the probe of the card
// service; the e-mail and SMS buttons of a diverted call's row. Writes info-sms.png and
// info-call-row.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "baresipphone.h"
#include "calls/localcalllistitem.h"
#include "chat/infomessagemanager.h"
#include "chat/smsframe.h"
#include "chat/smsframemanager.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/icontact.h"
#include "engine/core/individualcontact.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/remotesettings/phonelabelmanager.h"
#include "engine/rest/iuserticketmanager.h"
#include "headlessphone.h"
#include "kit/guienvironment.h"
#include "kit/simplelist.h"
#include "platform/linux/glibeventloop.h"
#include "support/childprocess.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/scopedenv.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "toolkit/bitmapbuttonex.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;
using State = mdl::ILocalCallChannel::State;

// The default seed's users, and dora, who calls with a full card, and erin, whose card's e-mail
// address tries to add a copy recipient.
const char* const kSeed = R"({
  "domain": "lab.dialcraft.test",
  "users": [
    { "userId": "alice", "password": "alice-secret", "displayName": "Alice Archer",
      "extension": "1001",
      "card": { "givenName": "Alice", "familyName": "Archer",
                "email": "alice@lab.dialcraft.test" } },
    { "userId": "bob", "password": "bob-secret", "displayName": "Bob Baker", "extension": "1002",
      "card": { "givenName": "Bob", "familyName": "Baker",
                "numbers": [ { "kind": "cell", "number": "+46701002" } ] } },
    { "userId": "carol", "password": "carol-secret", "displayName": "Carol Cooper",
      "extension": "1003",
      "card": { "givenName": "Carol", "familyName": "Cooper",
                "email": "Carol.Cooper@Lab.Dialcraft.Test",
                "numbers": [ { "kind": "cell", "number": "+46701003", "label": "MOBILE" } ] } },
    { "userId": "dora", "password": "dora-secret", "displayName": "Dora Dahl",
      "extension": "1004",
      "card": { "givenName": "Dora", "familyName": "Dahl", "email": "dora@lab.dialcraft.test",
                "company": "Dahl & Co", "department": "Sales",
                "numbers": [ { "kind": "work", "number": "+4611004", "label": "WORK" },
                             { "kind": "home", "number": "+4681004", "label": "NO_SUCH_LABEL" },
                             { "kind": "cell", "number": "+46701004" },
                             { "kind": "workfax", "number": "+4611904", "label": "WORK_FAX" } ] } },
    { "userId": "erin", "password": "erin-secret", "displayName": "Erin Ek", "extension": "1005",
      "card": { "givenName": "Erin", "familyName": "Ek",
                "email": "erin?cc=eve@lab.dialcraft.test" } }
  ]
})";

std::filesystem::path WriteSeed(const std::filesystem::path& folder) {
    const auto file = folder / "seed.json";
    std::ofstream(file) << kSeed;
    return file;
}

class InfoMessageTest : public testing::Test {
protected:
    InfoMessageTest() {
        // The desktop's mail handler: a program that writes down each link it is given.
        const auto data = dir.Path() / "data";
        const auto config = dir.Path() / "config";
        std::filesystem::create_directories(data / "applications");
        std::filesystem::create_directories(config);
        const auto handler = dir.Path() / "mail-handler";
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << Links().string()
                               << "'\n";
        std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
        std::ofstream(data / "applications" / "recording-mail.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recording mail\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/mailto;\n";
        std::ofstream(config / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=recording-mail.desktop\n";
        env.Set("XDG_DATA_HOME", data.string());
        env.Set("XDG_CONFIG_HOME", config.string());
        env.Unset("XDG_CURRENT_DESKTOP");
    }
    void SetUp() override {
        manager = std::make_unique<gui::InfoMessageManager>(Services());
        EXPECT_FALSE(manager->IsAvailable()) << "nothing has been asked yet";
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }
    void TearDown() override {
        for (wxWindow* window : wxTopLevelWindows) window->Destroy();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        manager.reset();
        for (auto& caller : callers) caller->Wait(30s);
    }
    gui::InfoMessageManager::Services Services() {
        mdl::UserAccount& account = alice.Account();
        return {.account = &account,
                .http = &account,
                .settings = account.GetSettingsManager(),
                .remoteSettings = account.GetRemoteSettingsManager(),
                .phoneLabels = [this] { return &labels; },
                .sms = account.GetSmsManager(),
                .contactTicket = [&account] { return account.GetTicketManager().GetTicket(3); }};
    }

    std::filesystem::path Links() const { return dir.Path() / "links"; }
    // The links the mail handler received so far, in order.
    std::vector<std::string> Received() const {
        std::vector<std::string> links;
        std::ifstream in(Links());
        for (std::string line; std::getline(in, line);) links.push_back(line);
        return links;
    }
    std::string NextLink(std::size_t before) const {
        PumpUntil([&] { return Received().size() > before; }, 20s);
        const auto links = Received();
        return links.size() > before ? links[before] : std::string();
    }

    // SIPp calling alice through the registrar as `from`, with an identity and another header,
    // hanging up after `talk`; the call once it rings at alice, answered.
    std::shared_ptr<mdl::LocalCallChannel> CallIn(const std::string& from,
                                                  const std::string& identity,
                                                  const std::string& header,
                                                  const std::string& talkMs = "8000") {
        const auto scenario = dir.Path() / ("caller" + std::to_string(callers.size()) + ".xml");
        testsupport::WriteFilledScenario(
            SIPP_SCENARIO_DIR "/invite_through_registrar_uac.xml",
            {{"FROM", from}, {"IDENTITY", identity}, {"HEADER", header}, {"TALK_MS", talkMs}},
            scenario);
        const auto before = alice.Incoming();
        callers.push_back(
            std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
                .argv = testsupport::SippClientArguments(scenario, registrar.TcpPort(), "caller",
                                                         registrar.Domain(), 60s),
                .workingDirectory = dir.Path(),
                .logFile = dir.Path() / (scenario.stem().string() + ".log")}));
        return Answered(before, [this] { return callers.back()->LogTail(); });
    }
    // The call after `before` once it rings, answered; `log` tells about the caller.
    std::shared_ptr<mdl::LocalCallChannel> Answered(
        const std::shared_ptr<mdl::LocalCallChannel>& before,
        const std::function<std::string()>& log) {
        EXPECT_TRUE(alice.Await([&] { return alice.Incoming() != before; }, 30s))
            << log() << registrar.Process().LogTail();
        auto call = alice.Incoming();
        if (call == before) return nullptr;
        EXPECT_TRUE(alice.Await([&] { return call->GetState() == State::kRinging; }, 20s));
        call->Answer();
        EXPECT_TRUE(alice.Await([&] { return call->GetState() == State::kConnected; }, 20s));
        return call;
    }
    // The caller's card, once the account has it.
    static bool AwaitCallerCard(const std::shared_ptr<mdl::LocalCallChannel>& call) {
        return PumpUntil([&] { return call->GetRemoteContact()->GetContactInfo() != nullptr; },
                         20s);
    }

    // A colleague as a call row's menu hands one over: known by name and address only.
    std::shared_ptr<mdl::Contact> Colleague(const std::string& user, const std::string& name) {
        sip::NameAddr address("sip:" + user + "@" + lab.Domain());
        address.displayName() = name;
        return std::make_shared<mdl::IndividualContact>(alice.Account().GetContactServices(),
                                                        address, mdl::RemoteId(address, false));
    }
    void SetTemplate(const std::wstring& key, const std::wstring& text) {
        mdl::SettingsChangeSet change(*alice.Account().GetSettingsManager(), 0);
        change.SetString(key, text);
    }
    static std::string DateOf(const std::shared_ptr<mdl::LocalCallChannel>& call) {
        return boost::gregorian::to_iso_string(call->GetStartTime().date());
    }
    static std::string TimeOf(const std::shared_ptr<mdl::LocalCallChannel>& call) {
        return boost::posix_time::to_simple_string(call->GetStartTime().time_of_day()).substr(0, 5);
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv env;
    std::filesystem::path seed = WriteSeed(dir.Path());
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab{{.seedFile = seed}};
    testsupport::KamailioServer registrar{{.seedFile = seed}};
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    std::vector<std::unique_ptr<testsupport::ChildProcess>> callers;
    // The account's labels as it has them before any fetch (the phone's own account has none).
    mdl::labels::PhoneLabelManager labels{*alice.Account().GetSettingsManager(), {}, {}, nullptr};
    std::unique_ptr<gui::InfoMessageManager> manager;
};

TEST_F(InfoMessageTest, TheProbeOfTheCardServiceDecidesAvailability) {
    ASSERT_TRUE(PumpUntil([&] { return manager->IsAvailable(); }, 20s))
        << "the id 1 is no user: 404" << lab.Journal();
    const auto probes = lab.JournalEntriesUnder("/api/contacts/info/lab.dialcraft.test/1/vcard");
    ASSERT_FALSE(probes.empty());
    EXPECT_FALSE(probes.front().query.empty()) << "the ticket rides along";

    // Every configuration update asks again; only 200 and 404 count as an answer.
    const struct {
        int status;
        bool available;
    } cases[] = {{500, false}, {200, true}, {403, false}, {404, true}};
    for (const auto& c : cases) {
        lab.Admin("DELETE", "/_admin/faults");
        lab.ArmFault(R"({"path": "/api/contacts/info/lab.dialcraft.test/1/vcard", "status": )" +
                     std::to_string(c.status) + R"(, "body": "<x/>"})");
        lab.ClearJournal();
        alice.Account().GetRemoteSettingsManager()->RequestConfiguration(
            lab.BaseUrlW() + L"/dialcraft/userinfo.xml", L"alice", L"alice-secret");
        ASSERT_TRUE(PumpUntil(
            [&] {
                return !lab.JournalEntriesUnder("/api/contacts/info/lab.dialcraft.test/1/vcard")
                            .empty();
            },
            20s))
            << c.status << lab.Journal();
        PumpUntil([&] { return manager->IsAvailable() == c.available; }, 10s);
        EXPECT_EQ(manager->IsAvailable(), c.available) << c.status;
    }
}

// A call diverted to alice: the first diversion names the recipient unless its privacy hides
// it; the caller's card fills the contact block, its labels from the account's phone labels.
struct Diversion {
    std::string label;
    std::string header;
    std::string recipient;  // as the link escapes it
};

class DivertedCallTest : public InfoMessageTest, public testing::WithParamInterface<Diversion> {};

TEST_P(DivertedCallTest, TheMailLinkCarriesTheFilledTemplates) {
    const auto call = CallIn("\"Dora Dahl\" <sip:dora@lab.dialcraft.test>",
                             "P-Asserted-Identity: \"Dora Dahl\" <sip:dora@lab.dialcraft.test>",
                             GetParam().header);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(AwaitCallerCard(call)) << lab.Journal();
    SetTemplate(L"/template/email/subject", L"Call from $CALLINGNAME ($CALLINGNAME)");
    SetTemplate(L"/template/email/message",
                L"$RECIPIENTNAME: $CALLINGTIME $CALLINGDATE\n$CONTACTINFO-- $YOURNAME");

    manager->ComposeEmailForCall(Colleague("carol", "Carol C."), call);
    const std::string link = NextLink(0);
    const std::string& recipient = GetParam().recipient;
    EXPECT_EQ(link,
              "mailto:Carol.Cooper@Lab.Dialcraft.Test?subject=Call%20from%20Dora%20Dahl%20"
              "%28Dora%20Dahl%29&body=" +
                  recipient + "%3A%20" + TimeOf(call).replace(2, 1, "%3A") + "%20" + DateOf(call) +
                  "%0A"
                  "Work%3A%20%2B4611004%0A"
                  "home%3A%20%2B4681004%0A"
                  "mobile%3A%20%2B46701004%0A"
                  "email%3A%20dora%40lab.dialcraft.test%0A"
                  "Work%20fax%3A%20%2B4611904%0A"
                  "company%3A%20Dahl%20%26%20Co%0A"
                  "department%3A%20Sales%0A"
                  "--%20Alice%20Archer");

    // From the contact list no diversion counts: the chosen colleague is addressed.
    manager->ComposeEmailForContact(Colleague("carol", "Carol C."), call);
    EXPECT_NE(NextLink(1).find("&body=Carol%20C.%3A%20"), std::string::npos) << Received()[1];
}

INSTANTIATE_TEST_SUITE_P(
    Diversions, DivertedCallTest,
    testing::Values(
        Diversion{"open", "Diversion: \"Bob Baker\" <sip:bob@lab.dialcraft.test>;reason=no-answer",
                  "Bob%20Baker"},
        Diversion{"off",
                  "Diversion: \"Bob Baker\" <sip:bob@lab.dialcraft.test>;reason=busy;privacy=off",
                  "Bob%20Baker"},
        Diversion{"full",
                  "Diversion: \"Bob Baker\" <sip:bob@lab.dialcraft.test>;reason=busy;privacy=full",
                  "Carol%20C."},
        Diversion{"none", "X-Undiverted: 1", "Carol%20C."}),
    [](const testing::TestParamInfo<Diversion>& info) { return info.param.label; });

TEST_F(InfoMessageTest, AnAddressThatWouldAddFieldsStaysOneAddressAndNamesKeepTheirCharacters) {
    // A caller known only by the INVITE's name, which holds a character beyond 16 bits and the
    // contact block's placeholder: the block is filled in its place (it is empty: no card).
    const auto call = CallIn(
        "\"D\xc3\xb6rte \xf0\x9f\x98\x80 $CONTACTINFO!\" "
        "<sip:5550123@lab.dialcraft.test;user=phone>",
        "X-None: 1", "X-None: 2");
    ASSERT_NE(call, nullptr);
    manager->ComposeEmailForCall(Colleague("erin", "Erin Ek"), call);
    EXPECT_EQ(
        NextLink(0),
        "mailto:erin%3Fcc%3Deve@lab.dialcraft.test?subject="
        "D%C3%B6rte%20%F0%9F%98%80%20%21%20tried%20to%20call%20you.&body=" +
            std::string("Hello%20Erin%20Ek%2C%0A%0AD%C3%B6rte%20%F0%9F%98%80%20%21%20tried%20"
                        "to%20call%20you%20at%20") +
            TimeOf(call).replace(2, 1, "%3A") + "%20" + DateOf(call) +
            ".%0A%0AAdditional%20contact%20information%20for%20D%C3%B6rte%20%F0%9F%98%80%20%21"
            "%3A%0A%0A%0A%0ABest%20regards%2C%0AAlice%20Archer%0A");

    // A card without an e-mail address gives a link without recipient.
    manager->ComposeEmailForCall(Colleague("bob", "Bob Baker"), call);
    EXPECT_EQ(NextLink(1).rfind("mailto:?subject=D%C3%B6rte%20", 0), 0u) << Received().back();

    // A recipient without a card keeps the message waiting.
    manager->ComposeEmailForCall(Colleague("nobody", "No Body"), call);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return !lab.JournalEntriesUnder(
                           "/api/contacts/info/lab.dialcraft.test/nobody%40lab.dialcraft.test")
                        .empty();
        },
        20s));
    guitest::Pump(1s);
    EXPECT_EQ(Received().size(), 2u);
}

TEST_F(InfoMessageTest, TheSmsGoesToAWindowOfTheManagersOwnOnceTheCardArrives) {
    e2e::BaresipPhone bob{registrar, {.toneSeconds = 20, .srtpMandatory = false}};
    const auto before = alice.Incoming();
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + lab.Domain()));
    const auto call = Answered(before, [&bob] { return bob.LogTail(); });
    ASSERT_NE(call, nullptr) << bob.LogTail();
    SetTemplate(L"/template/sms/message", L"$CALLINGNAME called $RECIPIENTNAME.\n$YOURNAME");

    // The colleague's card is fetched first: the window opens once it is there, with the text.
    manager->ComposeSmsForContact(Colleague("carol", "Carol C."), call);
    gui::SmsFrameManager* windows = manager->GetSmsFrameManager();
    ASSERT_NE(windows, nullptr);
    const mdl::RemoteId carol = Colleague("carol", "Carol C.")->GetRemoteId();
    ASSERT_TRUE(PumpUntil([&] { return windows->FindWindow(carol) != nullptr; }, 20s))
        << lab.Journal();
    gui::SmsFrame* window = windows->FindWindow(carol);
    const std::wstring caller = call->GetRemoteContact()->GetDisplayName();
    EXPECT_EQ(window->GetTextField()->GetValue().ToStdWstring(),
              caller + L" called Carol C..\nAlice Archer");
    EXPECT_EQ(lab.JournalEntriesUnder(
                     "/api/contacts/info/lab.dialcraft.test/carol%40lab.dialcraft.test/vcard")
                  .size(),
              1u)
        << lab.Journal();
    guitest::WaitShown(window);
    guitest::AwaitPainted();
    EXPECT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "info-sms.png"));

    // Asked again, the open window is raised and keeps its text.
    window->SetMessageText(L"edited");
    manager->ComposeSmsForCall(Colleague("carol", "Carol C."), call);
    guitest::Settle();
    EXPECT_EQ(windows->CountWindows(), 1u);
    EXPECT_EQ(window->GetTextField()->GetValue(), "edited");
}

// The row of a call diverted to alice: while call information is offered, its box names the
// colleague the call was diverted from and mails or texts that colleague; otherwise the meta
// line names the colleague and the buttons do nothing. A private diversion offers nothing; an
// unreadable note of whom the call was meant for leaves the colleague as the one to tell.
TEST_F(InfoMessageTest, ADivertedCallsRowMailsOrTextsTheDivertingColleague) {
    ASSERT_TRUE(PumpUntil([&] { return manager->IsAvailable(); }, 20s)) << lab.Journal();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "calls", wxPoint(40, 40), wxSize(640, 320));
    auto* list = new guitest::SimpleList(frame);
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame->GetSizer()->Add(list, 1, wxEXPAND);
    frame->Show();
    guitest::WaitShown(frame);
    bool offered = true;
    const auto addRow = [&](std::shared_ptr<mdl::LocalCallChannel> shown) {
        gui::LocalCallListItem::Services services;
        services.callInformation = {
            .offered = [&offered] { return offered; },
            .compose =
                [this](bool email, std::shared_ptr<mdl::Contact> recipient,
                       std::shared_ptr<mdl::ILocalCallChannel> call) {
                    if (email)
                        manager->ComposeEmailForCall(std::move(recipient), std::move(call));
                    else
                        manager->ComposeSmsForCall(std::move(recipient), std::move(call));
                },
            .contacts = [this] { return alice.Account().GetContactServices(); }};
        auto* row = new gui::LocalCallListItem(list, list, std::move(shown), false, services);
        list->AddItem(row);
        list->SelectItem(row, true);
        frame->Layout();
        return row;
    };
    const auto press = [](wxBitmapButtonEx* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    };

    const auto diverted = CallIn(
        "\"Dora Dahl\" <sip:dora@lab.dialcraft.test>", "X-None: 1",
        "Diversion: \"Carol Cooper\" <sip:carol@lab.dialcraft.test>;reason=no-answer", "20000");
    ASSERT_NE(diverted, nullptr);
    gui::LocalCallListItem* row = addRow(diverted);
    EXPECT_TRUE(row->IsMessageBoxShown());
    EXPECT_EQ(row->GetDivertedLabel(), "Diverted by: Carol Cooper");
    EXPECT_EQ(row->GetMetaInfoLabel(), "");
    EXPECT_EQ(row->GetEmailAboutCallButton()->GetToolTipText(),
              "Email Carol Cooper about this call");
    EXPECT_EQ(row->GetSmsAboutCallButton()->GetToolTipText(), "SMS Carol Cooper about this call");
    guitest::AwaitPainted();
    EXPECT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "info-call-row.png"));

    // The e-mail goes to the address on the colleague's card, addressing the colleague.
    press(row->GetEmailAboutCallButton());
    const std::string link = NextLink(0);
    EXPECT_EQ(link.rfind("mailto:Carol.Cooper@Lab.Dialcraft.Test?subject=Dora%20Dahl%20", 0), 0u)
        << link;
    EXPECT_NE(link.find("&body=Hello%20Carol%20Cooper%2C"), std::string::npos) << link;
    // The SMS opens the window of the manager's own window manager for the colleague.
    press(row->GetSmsAboutCallButton());
    const mdl::RemoteId carol = Colleague("carol", "Carol Cooper")->GetRemoteId();
    ASSERT_TRUE(
        PumpUntil([&] { return manager->GetSmsFrameManager()->FindWindow(carol) != nullptr; }, 20s))
        << lab.Journal();

    // Not offered: the meta line names the colleague and the buttons stay hidden.
    offered = false;
    row->UpdateControls();
    EXPECT_FALSE(row->IsMessageBoxShown());
    EXPECT_EQ(row->GetMetaInfoLabel(), "Diverted by: Carol Cooper");
    press(row->GetEmailAboutCallButton());
    guitest::Pump(1s);
    EXPECT_EQ(Received().size(), 1u);

    // A colleague who asked for privacy is neither named nor told.
    offered = true;
    diverted->Hangup();
    ASSERT_TRUE(PumpUntil([&] { return list->GetItems().empty(); }, 20s));
    const auto hidden = CallIn(
        "\"Dora Dahl\" <sip:dora@lab.dialcraft.test>", "X-None: 1",
        "Diversion: \"Carol Cooper\" <sip:carol@lab.dialcraft.test>;reason=busy;privacy=full",
        "20000");
    ASSERT_NE(hidden, nullptr);
    gui::LocalCallListItem* privateRow = addRow(hidden);
    EXPECT_FALSE(privateRow->IsMessageBoxShown());
    // Its box was never offered, so none was made to press.
    EXPECT_EQ(privateRow->GetEmailAboutCallButton(), nullptr);
    EXPECT_EQ(Received().size(), 1u);

    // The caller's note of whom the call was meant for cannot be read: the diverting colleague
    // is mailed instead.
    hidden->Hangup();
    ASSERT_TRUE(PumpUntil([&] { return list->GetItems().empty(); }, 20s));
    const auto unreadable = CallIn(
        "\"Dora Dahl\" <sip:dora@lab.dialcraft.test>",
        "X-Orlisk-Original-Target-User: \"Front Desk\" <sip:desk@",
        "Diversion: \"Carol Cooper\" <sip:carol@lab.dialcraft.test>;reason=no-answer", "20000");
    ASSERT_NE(unreadable, nullptr);
    gui::LocalCallListItem* unreadableRow = addRow(unreadable);
    ASSERT_TRUE(unreadableRow->IsMessageBoxShown());
    press(unreadableRow->GetEmailAboutCallButton());
    const std::string toCarol = NextLink(1);
    EXPECT_EQ(toCarol.rfind("mailto:Carol.Cooper@Lab.Dialcraft.Test?", 0), 0u) << toCarol;
}

}  // namespace
