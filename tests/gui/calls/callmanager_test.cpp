#include "calls/callmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/icallcontrolmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/media/replacecallinfo.h"
#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/nameaddr.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"
#include "support/memorysettingsmanager.h"

namespace {

using Lines = std::vector<std::string>;

std::string Text(const sip::NameAddr& address) { return address.uri().toString(); }

// The calls on this computer: records each call the manager creates.
class RecordingCalls final : public testsupport::FakeLocalCallManager {
public:
    explicit RecordingCalls(Lines& log) : log_(log) {}
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, bool holdOthers) override {
        log_.push_back("local " + Text(target) + (holdOthers ? " hold" : ""));
        return made;
    }
    ChannelPtr CreateOutgoing(const sip::NameAddr& target, const mdl::ReplaceCallInfo* replace,
                              bool start, int direction, mdl::AnswerMode mode,
                              bool holdOthers) override {
        log_.push_back("local " + Text(target) + (replace ? " replace" : "") +
                       (start ? " start" : "") + " dir=" + std::to_string(direction) + " mode=" +
                       std::to_string(static_cast<int>(mode)) + (holdOthers ? " hold" : ""));
        return made;
    }
    ChannelPtr made = std::make_shared<testsupport::FakeCallChannel>(L"made");

private:
    Lines& log_;
};

// The server's call control and click-to-call as the manager reaches them.
class RecordingServer final : public mdl::IMyCallManager,
                              public mdl::IRemoteCallManager,
                              public mdl::callcontrol::ICallControlManager {
public:
    explicit RecordingServer(Lines& log) : log_(log) {}
    std::shared_ptr<mdl::ICallControl> CreateHttpChannel(const std::wstring& destination,
                                                         std::shared_ptr<mdl::Contact>,
                                                         const std::wstring& type,
                                                         const std::wstring& device) override {
        log_.push_back("control " + orlisk::ToNarrowString(destination) + " " +
                       orlisk::ToNarrowString(type) + "/" + orlisk::ToNarrowString(device));
        return Controlled();
    }
    std::shared_ptr<mdl::ICallControl> CreateHttpChannelForAddress(const sip::NameAddr& target,
                                                                   const std::wstring& type,
                                                                   const std::wstring&) override {
        log_.push_back("control " + Text(target) + " " + orlisk::ToNarrowString(type));
        return Controlled();
    }
    mdl::IRemoteCallManager& GetRemoteCallManager() override { return *this; }
    bool RequestClickToCall(const sip::NameAddr& place, const sip::NameAddr& target) override {
        log_.push_back("click " + Text(place) + " -> " + Text(target));
        return clickToCallProvisioned;
    }
    Connection ConnectClickToCallResult(std::function<void(int)>) override { return {}; }
    std::vector<CallPtr> GetRemoteCalls() const override { return {}; }
    Connection ConnectOnRemoteCallCreated(CallSlot) override { return {}; }
    Connection ConnectOnRemoteCallTerminated(CallSlot) override { return {}; }
    bool SupportsCallControl(const std::wstring& type) const override {
        for (const wchar_t* supported :
             {L"desktop", L"mobile", L"soft", L"mobile_voip", L"external_pbx"})
            if (type == supported) return true;
        return false;
    }
    void GetRegisteredDevices(const std::wstring&, const std::wstring&, const std::wstring&,
                              const std::wstring&) override {}

    bool clickToCallProvisioned = true;
    std::vector<std::shared_ptr<testsupport::FakeCallChannel>> controlled;

private:
    std::shared_ptr<mdl::ICallControl> Controlled() {
        controlled.push_back(std::make_shared<testsupport::FakeCallChannel>(L"controlled"));
        return controlled.back();
    }
    Lines& log_;
};

const char* const kConfiguration =
    "<user-info><user-settings><user-id>alice</user-id><answerplaces>"
    "<answerplace type=\"desktop\" label=\"Desk phone\" uri=\"sip:4711@lab.test;aptype=desktop\"/>"
    "<answerplace type=\"mobile\" label=\"Mobile\" uri=\"sip:+4917@lab.test\"/>"
    "<answerplace type=\"fxs\" label=\"Analog\" uri=\"not a uri &lt;\"/>"
    "<answerplace type=\"desktop\" label=\"Second desk\" uri=\"sip:4712@lab.test\"/>"
    "</answerplaces></user-settings><sip-server-settings><domain>lab.test</domain>"
    "</sip-server-settings></user-info>";

struct CallManagerTest : ::testing::Test {
    CallManagerTest() {
        manager = std::make_unique<mdl::CallManager>(mdl::CallManager::Services{
            .settings = &settings,
            .localCalls = [this] { return &calls; },
            .myCalls = [this] { return &server; },
            .callControl = [this] { return &server; },
            .remoteSettings = [this] { return remote; },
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
    bool OptionsCleared() {
        const mdl::CallOptions& options = *manager->GetCallOptions();
        return options.role.empty() && !options.bypassDiversion && !options.intrude;
    }

    Lines log;
    testsupport::MemorySettingsManager settings;
    RecordingCalls calls{log};
    RecordingServer server{log};
    std::shared_ptr<const mdl::IRemoteSettings> remote =
        std::make_shared<mdl::RemoteSettings>(kConfiguration);
    std::unique_ptr<mdl::CallManager> manager;
    mdl::ICallManager::Connection resets;
};

const char* const kWithOptions =
    "sip:bob@lab.test;call-with-role=sales;diversion-bypass=true;intrusion=true";
// The placed target carries a port, which call control does not dial.
const std::string kPlacedWithOptions =
    "sip:bob@lab.test:5070;call-with-role=sales;diversion-bypass=true;intrusion=true";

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
        log.clear();
        settings.Seed(L"/general/enable-call-control", c.callControl);
        manager->GetCallOptions()->device = c.device;
        ChooseOptions();
        const mdl::ReplaceCallInfo dialog{};
        const mdl::ReplaceCallInfo* replace = c.replace ? &dialog : nullptr;
        manager->PlaceCall(sip::NameAddr("<sip:bob@lab.test:5070>"), nullptr, replace, true);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(OptionsCleared(), c.cleared);
        EXPECT_EQ(manager->GetCallOptions()->device, c.device);
    }
    // The call-control call was started at once.
    ASSERT_EQ(server.controlled.size(), 1u);
    EXPECT_EQ(server.controlled[0]->asked, Lines{"start"});
}

TEST_F(CallManagerTest, AddressCallsClearTheOptionsOnEveryRoad) {
    struct Case {
        const char* name;
        const wchar_t* device;
        const char* target;
        Lines expected;
        bool local;
    };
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
    settings.Seed(L"/general/enable-call-control", L"1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        manager->GetCallOptions()->device = c.device;
        ChooseOptions();
        const auto call = manager->CallAddress(sip::NameAddr(c.target));
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(OptionsCleared());
        EXPECT_EQ(call != nullptr, c.local);
    }
}

TEST_F(CallManagerTest, OptionValuesAreEscapedUtf8) {
    struct Case {
        std::wstring role;
        const char* expected;
    };
    const Case cases[] = {
        {L"sales", "sip:bob@lab.test;call-with-role=sales"},
        {L"a;intrusion=true", "sip:bob@lab.test;call-with-role=a%3Bintrusion%3Dtrue"},
        {L"x>y?z", "sip:bob@lab.test;call-with-role=x%3Ey%3Fz"},
        {L"Vertrieb Süd", "sip:bob@lab.test;call-with-role=Vertrieb%20S%C3%BCd"},
        {L"100%", "sip:bob@lab.test;call-with-role=100%25"},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(manager->GetAnswerPlaces(), (std::vector<Pair>{{L"Desk phone", L"desktop"},
                                                             {L"Mobile", L"mobile"},
                                                             {L"Analog", L"fxs"},
                                                             {L"Second desk", L"desktop"}}));
    const auto desk = manager->FindAnswerPlaceAddress(L"desktop");
    ASSERT_TRUE(desk);
    EXPECT_EQ(Text(*desk), "sip:4711@lab.test;aptype=desktop");
    EXPECT_FALSE(manager->FindAnswerPlaceAddress(L"Desktop"));
    EXPECT_FALSE(manager->FindAnswerPlaceAddress(L"fxs"));  // does not parse
    EXPECT_EQ(manager->GetCallOptions()->device, L"soft");
}

}  // namespace
