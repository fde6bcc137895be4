/*
 * Checks how a request to call an address becomes a local call, a call-control call or a
 * click-to-call request, and what then happens to the call options and the status cards. The local
 * calls, the server and the options-reset signal write to one log, so a single comparison proves
 * both the road taken and the order of its steps. The device in the options and the
 * "/general/enable-call-control" setting steer the choice, and the remote settings supply the
 * answer places. Time is virtual, so a card expires only when a test advances the loop.
 * Table-driven tests reuse one manager, so state carries over between cases.
 */
#include "calls/callmanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "appservices/inotificationmanager.h"
#include "cardtexts.h"
#include "engine/core/icallcontrolmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/media/replacecallinfo.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/textconversion.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "recordingserver.h"
#include "sipstack/message/nameaddr.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"
#include "support/memorysettingsmanager.h"
#include "support/virtualeventloop.h"
#include "support/wrongthread.h"

namespace {

using std::chrono::milliseconds;

using Lines = std::vector<std::string>;

std::string Text(const sip::NameAddr& address) { return address.uri().toString(); }

// The calls on this computer: records each call the manager creates.
class RecordingCalls final : public testsupport::FakeLocalCallManager {
public:
    explicit RecordingCalls(Lines& log) : log_(log) {}
    // CallAddress ends up here and PlaceCall in the longer overload. This one logs no "dir=" or
    // "mode=", so a log line also tells which of the two was called.
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, bool holdOthers) override {
        log_.push_back("local " + Text(target) + (holdOthers ? " hold" : ""));
        return made;
    }
    // The flags appear only when set, while direction and mode are always written as numbers. A
    // started call with direction 2, mode 0, others held and nothing replaced gives "local <uri>
    // start dir=2 mode=0 hold".
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, const mdl::ReplaceCallInfo* replace,
                              bool start, int direction, mdl::AnswerMode mode,
                              bool holdOthers) override {
        log_.push_back("local " + Text(target) + (replace ? " replace" : "") +
                       (start ? " start" : "") + " dir=" + std::to_string(direction) + " mode=" +
                       std::to_string(static_cast<int>(mode)) + (holdOthers ? " hold" : ""));
        return made;
    }
    // Both overloads hand out this one non-null channel, which is how a test recognises that
    // CallAddress took the local road.
    ChannelPtr made = std::make_shared<testsupport::FakeCallChannel>(L"made");

private:
    Lines& log_;
};

// Two places share the type "desktop", so a lookup by type has to pick one. The "fxs" place is
// listed but its URI does not parse, and no place has the type "fax": these give two different
// ways of ending without an address to call from.
const char* const kConfiguration =
    "<user-info><user-settings><user-id>alice</user-id><answerplaces>"
    "<answerplace type=\"desktop\" label=\"Desk phone\" uri=\"sip:4711@lab.test;aptype=desktop\"/>"
    "<answerplace type=\"mobile\" label=\"Mobile\" uri=\"sip:+4917@lab.test\"/>"
    "<answerplace type=\"fxs\" label=\"Analog\" uri=\"not a uri &lt;\"/>"
    "<answerplace type=\"desktop\" label=\"Second desk\" uri=\"sip:4712@lab.test\"/>"
    "</answerplaces></user-settings><sip-server-settings><domain>lab.test</domain>"
    "</sip-server-settings></user-info>";

// The pop-up notices the user was shown.
struct RecordingNotices final : mdl::INotificationManager {
    void ShowNotification(const std::wstring& text) override { shown.push_back(text); }
    std::vector<std::wstring> shown;
};

struct CallManagerTest : ::testing::Test {
    CallManagerTest() {
        // The services are callbacks that read the fixture when they are called. A test can
        // therefore assign a new configuration to remote after the manager exists, and the next
        // call uses it.
        manager = std::make_unique<mdl::CallManager>(mdl::CallManager::Services{
            .settings = &settings,
            .localCalls = [this] { return &calls; },
            .myCalls = [this] { return &server; },
            .callControl = [this] { return &server; },
            .remoteSettings = [this] { return remote; },
            .cards = cards,
            .notices = &notices,
        });
        resets = manager->ConnectOptionsReset([this] { log.push_back("reset"); });
    }

    // Sets the options of the next call as the Call menu does.
    void ChooseOptions() {
        mdl::CallOptions& options = *manager->GetCallOptions();
        options.role = L"sales";
        options.bypassDiversion = true;
        options.intrude = true;
    }
    // The device is left out on purpose: it outlasts the reset, as PlacedCallRunsWhereTheUserChose
    // checks separately.
    bool OptionsCleared() {
        const mdl::CallOptions& options = *manager->GetCallOptions();
        return options.role.empty() && !options.bypassDiversion && !options.intrude;
    }

    std::vector<std::wstring> Cards() const { return calltest::CardTexts(*cards); }

    // Declared first, so it is destroyed last, after the manager whose card timers run on it.
    testsupport::VirtualEventLoop loop;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    RecordingNotices notices;
    // Must stay above calls and server, which are constructed with it and write to it.
    Lines log;
    testsupport::MemorySettingsManager settings;
    RecordingCalls calls{log};
    calltest::RecordingServer server{log};
    std::shared_ptr<const mdl::IRemoteSettings> remote =
        std::make_shared<mdl::RemoteSettings>(kConfiguration);
    // Declared below everything its services point to, so it goes before they do; the reset
    // connection below it goes earlier still.
    std::unique_ptr<mdl::CallManager> manager;
    mdl::ICallManager::Connection resets;
};

const char* const kWithOptions =
    "sip:bob@lab.test;call-with-role=sales;diversion-bypass=true;intrusion=true";
// The placed target carries a port, which call control does not dial.
const std::string kPlacedWithOptions =
    "sip:bob@lab.test:5070;call-with-role=sales;diversion-bypass=true;intrusion=true";

// A device of "soft" or "" places the call on this computer whatever the setting says. Another
// device goes to call control when the setting is "1" and the type is supported, otherwise to
// click-to-call from the answer place of that type. With "fxs" and "1" it falls back to an answer
// place whose URI does not parse, so nothing is sent. Only the local road clears the options here;
// the others keep them for the next try.
TEST_F(CallManagerTest, PlacedCallRunsWhereTheUserChose) {
    struct Case {
        const char* name;
        const wchar_t* device;
        const wchar_t* callControl;  // "/general/enable-call-control"
        bool replace;
        Lines expected;
        bool cleared;
    };
    const std::string click = "click sip:4711@lab.test;aptype=desktop -> ";
    const Case cases[] = {
        {"ThisComputer",
         L"soft",
         L"1",
         false,
         {"local " + kPlacedWithOptions + " start dir=2 mode=0 hold", "reset"},
         true},
        {"EmptyIsThisComputer",
         L"",
         L"0",
         true,
         {"local " + kPlacedWithOptions + " replace start dir=2 mode=0 hold", "reset"},
         true},
        {"CallControl", L"desktop", L"1", false, {"control bob@lab.test desktop/desktop"}, false},
        {"CallControlOff", L"desktop", L"0", false, {click + kPlacedWithOptions}, false},
        {"UnsupportedGoesToAnswerPlace", L"fxs", L"1", false, {}, false},
        {"NoAnswerPlace", L"fax", L"0", false, {}, false},
        {"ClickToCallReplacesNothing", L"desktop", L"0", true, {}, false},
        {"AnswerPlaceWithoutControl",
         L"mobile",
         L"0",
         false,
         {"click sip:+4917@lab.test -> " + kPlacedWithOptions},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager and log are shared by all cases, so without this the lines of earlier cases
        // would show up in the comparison.
        log.clear();
        settings.Seed(L"/general/enable-call-control", c.callControl);
        manager->GetCallOptions()->device = c.device;
        ChooseOptions();
        // The contents do not matter: the log records only whether a dialog to replace was passed.
        const mdl::ReplaceCallInfo dialog{};
        const mdl::ReplaceCallInfo* replace = c.replace ? &dialog : nullptr;
        manager->PlaceCall(sip::NameAddr("<sip:bob@lab.test:5070>"), nullptr, replace, true);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(OptionsCleared(), c.cleared);
        EXPECT_EQ(manager->GetCallOptions()->device, c.device);
    }
    // The call-control call was started at once.
    ASSERT_EQ(server.controlled.size(), 1u);
    // Only the "CallControl" case reaches call control, so the single entry is its call, and
    // starting it is all that was asked of it.
    EXPECT_EQ(server.controlled[0]->asked, Lines{"start"});
}

// The manager runs where the engine raises its signals; a call placed from another thread stops
// the program in debug builds before it touches the calls or the options.
TEST_F(CallManagerTest, ACallPlacedFromAnotherThreadStopsTheProgram) {
    EXPECT_WRONG_THREAD_DEATH(manager->CallAddress(sip::NameAddr("sip:bob@lab.test")),
                              "CallManager::CallAddress");
    EXPECT_WRONG_THREAD_DEATH(
        manager->PlaceCall(sip::NameAddr("sip:bob@lab.test"), nullptr, nullptr, true),
        "CallManager::PlaceCall");
}

// Unlike PlaceCall, CallAddress clears the options on each road tried here, even for "fax", where
// no call goes out and the log holds nothing but the reset. The reset comes after the request, so
// the request still carries the options.
TEST_F(CallManagerTest, AddressCallsClearTheOptionsOnEveryRoad) {
    struct Case {
        const char* name;
        const wchar_t* device;
        const char* target;
        Lines expected;
        bool local;
    };
    // The meet target stands in angle brackets so that conf-id belongs to the URI; after a bare
    // address, SIP reads such a parameter as one of the header.
    const Case cases[] = {
        {"ThisComputer",
         L"soft",
         "sip:bob@lab.test",
         {std::string("local ") + kWithOptions + " hold", "reset"},
         true},
        {"CallControl",
         L"desktop",
         "sip:bob@lab.test",
         {"control sip:bob@lab.test desktop", "reset"},
         false},
        {"MeetForcesClickToCall",
         L"desktop",
         "<sip:meet@lab.test;conf-id=7>",
         {"click sip:4711@lab.test;aptype=desktop -> sip:meet@lab.test;conf-id=7;"
          "call-with-role=sales;diversion-bypass=true;intrusion=true",
          "reset"},
         false},
        {"NoAnswerPlace", L"fax", "sip:bob@lab.test", {"reset"}, false},
    };
    // On for the whole table, so the meet case shows the target overriding call control: the same
    // device with bob's address does go through it.
    settings.Seed(L"/general/enable-call-control", L"1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        manager->GetCallOptions()->device = c.device;
        ChooseOptions();
        const auto call = manager->CallAddress(sip::NameAddr(c.target));
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(OptionsCleared());
        // Only a call on this computer yields a channel; the other roads return null even when
        // their request was sent.
        EXPECT_EQ(call != nullptr, c.local);
    }
}

TEST_F(CallManagerTest, OptionValuesAreEscapedUtf8) {
    struct Case {
        std::wstring role;
        const char* expected;
    };
    // Characters with a meaning in a URI are percent-encoded from the role's UTF-8 bytes: ";"
    // becomes %3B and "ü" becomes the two bytes %C3%BC. Unescaped, the second role would smuggle
    // in an intrusion parameter of its own.
    const Case cases[] = {
        {L"sales", "sip:bob@lab.test;call-with-role=sales"},
        {L"a;intrusion=true", "sip:bob@lab.test;call-with-role=a%3Bintrusion%3Dtrue"},
        {L"x>y?z", "sip:bob@lab.test;call-with-role=x%3Ey%3Fz"},
        {L"Vertrieb Süd", "sip:bob@lab.test;call-with-role=Vertrieb%20S%C3%BCd"},
        {L"100%", "sip:bob@lab.test;call-with-role=100%25"},
    };
    for (const Case& c : cases) {
        // The two flags keep their defaults, so the role is the only parameter expected.
        manager->GetCallOptions()->role = c.role;
        const sip::NameAddr target = manager->AddCallParameters(sip::NameAddr("sip:bob@lab.test"));
        EXPECT_EQ(Text(target), c.expected);
        // What goes on the wire reads back as the one parameter it was.
        const sip::NameAddr reread(target.toString());
        EXPECT_EQ(reread.uri().getParameters().size(), 1u) << c.expected;
    }
}

TEST_F(CallManagerTest, AnswerPlacesAreListedAndFoundByExactType) {
    using Pair = std::pair<std::wstring, std::wstring>;
    // Pairs are label first, then type, in the order of the configuration. Repeated types stay,
    // and so does the place whose URI does not parse.
    EXPECT_EQ(manager->GetAnswerPlaces(), (std::vector<Pair>{{L"Desk phone", L"desktop"},
                                                             {L"Mobile", L"mobile"},
                                                             {L"Analog", L"fxs"},
                                                             {L"Second desk", L"desktop"}}));
    // The first of the two desktop places wins, hence 4711 and not 4712.
    const auto desk = manager->FindAnswerPlaceAddress(L"desktop");
    ASSERT_TRUE(desk);
    EXPECT_EQ(Text(*desk), "sip:4711@lab.test;aptype=desktop");
    EXPECT_FALSE(manager->FindAnswerPlaceAddress(L"Desktop"));
    EXPECT_FALSE(manager->FindAnswerPlaceAddress(L"fxs"));  // does not parse
    EXPECT_EQ(manager->GetCallOptions()->device, L"soft");
}

// Answer places as the click-to-call cards name them.
const char* const kCardPlaces =
    "<user-info><user-settings><user-id>alice</user-id><answerplaces>"
    "<answerplace type=\"desktop\" label=\"Desk phone\" uri=\"sip:4711@lab.test;aptype=desktop\"/>"
    "<answerplace type=\"mobile\" label=\"Mobile\" uri=\"sip:+4917@lab.test\"/>"
    "<answerplace type=\"fxs\" label=\"Analog\" uri=\"sip:9@lab.test;aptype=soft\"/>"
    "<answerplace type=\"fax\" label=\"Fax\" uri=\"sip:8@lab.test;aptype=mobile_voip\"/>"
    "</answerplaces></user-settings></user-info>";

TEST_F(CallManagerTest, ClickToCallShowsACallingCardForFiveSeconds) {
    struct Case {
        const wchar_t* device;
        std::wstring card;
    };
    // The name comes from the aptype in the place's URI, not from the type chosen. "desktop"
    // matches a place and shows its label, while "mobile_voip" matches none and is shown as it is.
    const Case cases[] = {
        {L"desktop", L"Calling with Desk phone"},
        {L"mobile", L"Calling..."},             // no aptype
        {L"fxs", L"Calling..."},                // aptype soft
        {L"fax", L"Calling with mobile_voip"},  // a type no answer place has
    };
    remote = std::make_shared<mdl::RemoteSettings>(kCardPlaces);
    for (const Case& c : cases) {
        SCOPED_TRACE(orlisk::ToNarrowString(c.device));
        manager->GetCallOptions()->device = c.device;
        ChooseOptions();
        manager->PlaceCall(sip::NameAddr("sip:bob@lab.test"), nullptr, nullptr, true);
        EXPECT_EQ(Cards(), std::vector<std::wstring>{c.card});
        // Click-to-call through PlaceCall keeps the options, in contrast to CallAddress.
        EXPECT_FALSE(OptionsCleared());
        loop.AdvanceBy(milliseconds(mdl::CallManager::kCallingCardMs - 1));
        EXPECT_EQ(Cards().size(), 1u);
        loop.AdvanceBy(milliseconds(1));
        EXPECT_TRUE(Cards().empty());
    }
}

TEST_F(CallManagerTest, ASecondRequestRetextsTheCardAndRestartsItsTime) {
    remote = std::make_shared<mdl::RemoteSettings>(kCardPlaces);
    manager->GetCallOptions()->device = L"desktop";
    manager->PlaceCall(sip::NameAddr("sip:bob@lab.test"), nullptr, nullptr, true);
    // The first card would end at 5000 ms. The second request at 3000 ms moves that to 8000 ms, so
    // the card must still stand at 7999.
    loop.AdvanceBy(milliseconds(3000));
    manager->GetCallOptions()->device = L"mobile";
    manager->PlaceCall(sip::NameAddr("sip:carol@lab.test"), nullptr, nullptr, true);
    EXPECT_EQ(Cards(), std::vector<std::wstring>{L"Calling..."});
    loop.AdvanceBy(milliseconds(mdl::CallManager::kCallingCardMs - 1));
    EXPECT_EQ(Cards(), std::vector<std::wstring>{L"Calling..."});
    loop.AdvanceBy(milliseconds(1));
    EXPECT_TRUE(Cards().empty());
}

TEST_F(CallManagerTest, ARefusedRequestTurnsTheCardIntoAFailureNotice) {
    struct Case {
        int code;
        std::vector<std::wstring> cards;
    };
    // Code 0 leaves the calling card as it is; each of the other codes replaces its text with the
    // same notice, whatever the number.
    const Case cases[] = {
        {0, {L"Calling with Desk phone"}},
        {403, {L"!Failed to setup the call|more..."}},
        {486, {L"!Failed to setup the call|more..."}},
        {7, {L"!Failed to setup the call|more..."}},  // a transfer failure
    };
    remote = std::make_shared<mdl::RemoteSettings>(kCardPlaces);
    manager->GetCallOptions()->device = L"desktop";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        manager->PlaceCall(sip::NameAddr("sip:bob@lab.test"), nullptr, nullptr, true);
        server.results(c.code);
        EXPECT_EQ(Cards(), c.cards);
        if (c.code != 0) {
            // The last member is the "more..." link and takes clicks; the first is plain text.
            const auto members = cards->GetItems().front()->GetMembers();
            EXPECT_EQ(members.back()->GetClickMode(), mdl::ZiruDerClickMode::Click);
            EXPECT_EQ(members.front()->GetClickMode(), mdl::ZiruDerClickMode::None);
        }
        // The notice outlives the calling card's five seconds and goes after thirty.
        loop.AdvanceBy(milliseconds(mdl::CallManager::kCallingCardMs));
        EXPECT_EQ(Cards().size(), c.code == 0 ? 0u : 1u);
        // The remaining 25 seconds complete the notice's thirty, and leave the list empty for the
        // next case.
        loop.AdvanceBy(milliseconds(30'000 - mdl::CallManager::kCallingCardMs));
        EXPECT_TRUE(Cards().empty());
    }
}

// A call placed through call control that the server refuses becomes the failure notice; a
// report of the connected call (a refused hang-up) posts nothing.
TEST_F(CallManagerTest, ARefusedCallControlPlacementPostsTheFailureNotice) {
    settings.Seed(L"/general/enable-call-control", L"1");
    manager->GetCallOptions()->device = L"desktop";
    manager->PlaceCall(sip::NameAddr("sip:bob@lab.test"), nullptr, nullptr, true);
    ASSERT_EQ(server.controlled.size(), 1u);
    const auto& call = server.controlled.front();
    // The state at the time of the report decides: the same signal is ignored while connected and
    // posts the notice once the call has failed.
    call->SetState(mdl::ILocalCallChannel::kConnected);
    call->FireCallFailure(L"the server refused the hang-up (404)");
    EXPECT_TRUE(Cards().empty());
    call->SetState(mdl::ILocalCallChannel::kFailed);
    call->FireCallFailure(L"no destination");
    EXPECT_EQ(Cards(), std::vector<std::wstring>{L"!Failed to setup the call|more..."});
    // The notice owns itself and goes after thirty seconds.
    loop.AdvanceBy(milliseconds(30'000));
    EXPECT_TRUE(Cards().empty());
}

TEST_F(CallManagerTest, NoCardWhereNoRequestWentOut) {
    remote = std::make_shared<mdl::RemoteSettings>(kCardPlaces);
    manager->GetCallOptions()->device = L"desktop";
    // Click-to-call cannot replace a dialog, so this request ends before anything is sent.
    const mdl::ReplaceCallInfo dialog{};
    manager->PlaceCall(sip::NameAddr("sip:bob@lab.test"), nullptr, &dialog, true);
    EXPECT_TRUE(Cards().empty());

    server.clickToCallProvisioned = false;
    manager->PlaceCall(sip::NameAddr("sip:bob@lab.test"), nullptr, nullptr, true);
    EXPECT_TRUE(Cards().empty());

    // A call from a log item asks for click-to-call silently and hears no result.
    server.clickToCallProvisioned = true;
    manager->CallAddress(sip::NameAddr("sip:bob@lab.test"));
    // The same answer after PlaceCall would raise the failure notice.
    server.results(403);
    EXPECT_TRUE(Cards().empty());
    // The refused replacement logs nothing, the unprovisioned request one line, and the address
    // call two: its click and the reset.
    EXPECT_EQ(log.size(), 3u);
}

}  // namespace
