// The call channel proxy around one inner channel: where operations go, what the queries
// answer, which signals reach the proxy's listeners and what stays the call's own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/proxy/localcallchannelproxy.h"
#include "engine/proxy/proxycallchannelfactory.h"
#include "fakechannelfactory.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"

namespace proxytest {
namespace {

using Proxy = mdl::LocalCallChannelProxy;
using State = mdl::ILocalCallChannel::State;

sip::NameAddr Address(const char* text) { return sip::NameAddr(text); }

// Puts a real proxy factory over a fake channel factory, so a test holds both ends of one call:
// proxy_, which the engine's callers would use, and inner_, the channel behind it. Operations go
// in at proxy_ and are read from what inner_ recorded; signals are fired at inner_ and are read
// from heard_, which stays empty until Listen() has connected.
class LocalCallChannelProxyTest : public ::testing::Test {
protected:
    // An outgoing call to bob through the proxy factory, with its inner channel.
    void SetUp() override {
        mdl::OutgoingCallRequest request;
        request.name = L"7";
        // The identity test expects this address back with its user parameter, so a proxy that
        // kept just user and host would fail there.
        request.target = Address("<sip:bob@lab.test;user=phone>");
        proxy_ = wrapping_.CreateOutgoing(request);
        // The fake factory appends the channel while CreateOutgoing runs, so this must follow that
        // call; back() on the still empty vector would be undefined.
        inner_ = factory_->outgoing.back();
    }

    // Every signal of the proxy as short lines; the channel each carries must be the proxy.
    void Listen() {
        // A wrong sender adds a line of its own instead of failing here. Tests compare the whole
        // of heard_, so an alerting state sent with the inner channel would give "an inner
        // channel", "state 1" and not match "state 1" alone.
        const auto is = [this](const mdl::ILocalCallChannel::ChannelPtr& c) {
            if (c != proxy_) heard_.push_back("an inner channel");
        };
        // The call control signals pass a reference, not a shared pointer, so identity is checked
        // by address. The cast takes the proxy to the same base type the signal carries, so both
        // sides point to the same base object.
        const auto control = [this](mdl::ICallControl& c) {
            if (&c != static_cast<mdl::ICallControl*>(proxy_.get()))
                heard_.push_back("an inner channel");
        };
        // The handlers copy the two checking lambdas, because those are locals that end with
        // Listen() while the handlers run later. What they reach through `this` is the fixture
        // itself, which has to outlive the connections.
        connections_ = {
            proxy_->ConnectStateChanged([=, this](const auto& c) {
                is(c);
                // The state is asked of the channel, not taken from the signal, so the proxy must
                // already answer with the new state when it tells its listeners.
                heard_.push_back("state " + std::to_string(c->GetState()));
            }),
            proxy_->ConnectLevelsChanged([=, this](const auto& c, int in, int out, int q) {
                is(c);
                // The three numbers are joined without a separator, so 1, 2 and 3 read "levels
                // 123"; tests should stay with single digits to keep the line unambiguous.
                heard_.push_back("levels " + std::to_string(in) + std::to_string(out) +
                                 std::to_string(q));
            }),
            proxy_->ConnectDurationChanged([=, this](const auto& c, const auto& d) {
                is(c);
                // Tells whose duration arrived by its hours: the proxy's own count stays below one
                // hour in a test, while the test fires five hours from the inner channel.
                heard_.push_back(d.hours() == 0 ? "duration" : "duration of the inner channel");
            }),
            proxy_->ConnectTransferCompleted([=, this](const auto& c, long code, const auto&) {
                is(c);
                heard_.push_back("completed " + std::to_string(code));
            }),
            proxy_->ConnectSilentMicrophone([=, this](const auto& c, bool silent) {
                is(c);
                heard_.push_back(silent ? "silent" : "not silent");
            }),
            proxy_->ConnectHoldReminder([=, this](const auto& c) {
                is(c);
                heard_.push_back("reminder");
            }),
            proxy_->ConnectCallFailure([=, this](const auto& c, const std::wstring&) {
                is(c);
                heard_.push_back("failure text");
            }),
            proxy_->ConnectRecordingRequestDone(
                [=, this](const auto& c, bool start, bool ok, int code) {
                    is(c);
                    heard_.push_back(std::string(start ? "start " : "stop ") +
                                     (ok ? "succeeded " : "failed ") + std::to_string(code));
                }),
            proxy_->ConnectAnswerRequested([=, this](const auto& c) {
                is(c);
                heard_.push_back("answer requested");
            }),
            proxy_->ConnectHoldSucceeded([=, this](auto& c) {
                control(c);
                heard_.push_back("held");
            }),
            proxy_->ConnectHoldFailed([=, this](auto& c) {
                control(c);
                heard_.push_back("hold failed");
            }),
            proxy_->ConnectUnholdSucceeded([=, this](auto& c) {
                control(c);
                heard_.push_back("resumed");
            }),
            proxy_->ConnectUnholdFailed([=, this](auto& c) {
                control(c);
                heard_.push_back("resume failed");
            }),
            proxy_->ConnectTransferSucceeded([=, this](auto& c) {
                control(c);
                heard_.push_back("transferred");
            }),
            proxy_->ConnectTransferFailed([=, this](auto& c) {
                control(c);
                heard_.push_back("transfer failed");
            }),
            proxy_->ConnectTerminated([=, this](auto& c, sip::TerminatedReason, int code) {
                control(c);
                // The code is written out but the reason is dropped, so a test that depends on the
                // reason needs its own listener.
                heard_.push_back("terminated " + std::to_string(code));
            }),
            proxy_->ConnectOnStopped([this] { heard_.push_back("stopped"); }),
        };
    }

    testsupport::MemorySettingsManager settings_;
    testsupport::FakeUserAccount account_{nullptr, settings_};
    // Shared with wrapping_, which builds through it, so the test can look up the channels that
    // the proxies received. Members are constructed in the order declared: settings_ before
    // account_, and both account_ and this before wrapping_, which takes them.
    std::shared_ptr<FakeChannelFactory> factory_ = std::make_shared<FakeChannelFactory>();
    mdl::ProxyCallChannelFactory wrapping_{account_, factory_};
    std::shared_ptr<mdl::ILocalCallChannel> proxy_;
    // A second owner besides factory_, so the inner channel outlives proxy_ and can still be fired
    // after the proxy is dropped.
    std::shared_ptr<testsupport::FakeCallChannel> inner_;
    std::vector<mdl::ICallControl::Connection> connections_;
    std::vector<std::string> heard_;
};

TEST_F(LocalCallChannelProxyTest, EachOperationReachesTheInnerChannelWithItsArguments) {
    struct Case {
        const char* name;
        // Takes the interface, so each operation is called as a caller without knowledge of the
        // proxy would call it. The void return discards results; those are checked in the next
        // test.
        std::function<void(mdl::ILocalCallChannel&)> operation;
        std::vector<std::string> received;
    };
    // Some of the operations below capture this by reference, so it has to be declared before the
    // table and outlive it.
    const mdl::RemoteId carol(Address("<sip:carol@lab.test>"), false);
    const Case cases[] = {
        {"start", [](auto& c) { c.InitOutgoing(); }, {"start"}},
        {"answer click", [](auto& c) { c.AnswerClick(); }, {"answer-click"}},
        {"answer", [](auto& c) { c.Answer(); }, {"answer"}},
        {"hang up click", [](auto& c) { c.HangupClick(); }, {"hangup"}},
        {"hang up", [](auto& c) { c.Hangup(); }, {"hangup-request"}},
        {"park", [](auto& c) { c.ParkClick(); }, {"park"}},
        // The inner channel's hold click toggles: resume reaches it the same way.
        {"hold click", [](auto& c) { c.HoldClick(); }, {"hold-click"}},
        {"resume click", [](auto& c) { c.ResumeClick(); }, {"hold-click"}},
        {"transfer click", [](auto& c) { c.TransferClick(); }, {"transfer-click"}},
        {"transfer cancel", [](auto& c) { c.TransferCancelClick(); }, {"transfer-cancel"}},
        {"requeue", [](auto& c) { c.RequeueClick(); }, {"requeue"}},
        {"silence", [](auto& c) { c.SilenceRingerClick(); }, {"silence"}},
        {"unsilence", [](auto& c) { c.UnsilenceRingerClick(); }, {"unsilence"}},
        {"mute", [](auto& c) { c.SetMicrophoneMute(true); }, {"mute"}},
        {"unmute", [](auto& c) { c.SetMicrophoneMute(false); }, {"unmute"}},
        {"headset accept", [](auto& c) { c.HeadsetAcceptCall(); }, {"headset-accept"}},
        {"headset end", [](auto& c) { c.HeadsetTerminateCall(); }, {"headset-terminate"}},
        {"headset hold", [](auto& c) { c.HeadsetHoldCall(); }, {"headset-hold"}},
        {"headset resume", [](auto& c) { c.HeadsetResumeCall(); }, {"headset-resume"}},
        {"dtmf", [](auto& c) { c.SendDtmf(11); }, {"dtmf 11"}},
        {"stop media", [](auto& c) { c.StopSendAndPlayout(); }, {"stop-media"}},
        {"restore media", [](auto& c) { c.RestoreSendAndPlayout(); }, {"restore-media"}},
        {"hold", [](auto& c) { c.Hold(); }, {"hold"}},
        {"unhold", [](auto& c) { c.Unhold(); }, {"unhold"}},
        {"camp-on", [&](auto& c) { c.TransferToNameAddr(carol); }, {"camp-on"}},
        // The proxy marks the target itself; the inner channel gets no flags of its own.
        {"transfer", [&](auto& c) { c.TransferTo(carol, true, true, false); }, {"transfer-to 000"}},
        {"attended transfer", [&](auto& c) { c.TransferToChannel(inner_); }, {"transfer-to-call"}},
        {"alert sound", [](auto& c) { c.PlayAlertSoundInCall(L"/x.wav"); }, {"alert-sound"}},
        {"stop", [](auto& c) { c.Stop(); }, {"stop"}},
    };
    for (const Case& c : cases) {
        // The cases share one channel and its record. Clearing it first and comparing the whole
        // vector means that an operation passed on twice, or with an extra call beside it, fails
        // as well.
        inner_->received.clear();
        c.operation(*proxy_);
        EXPECT_EQ(inner_->received, c.received) << c.name;
    }
}

TEST_F(LocalCallChannelProxyTest, ResultsComeBackFromTheInnerChannel) {
    // Hold and unhold get different answers, so a proxy that mixed up the two results would be
    // noticed.
    inner_->holdAnswer = mdl::ICallControl::Pending;
    inner_->unholdAnswer = mdl::ICallControl::Done;
    inner_->dtmfAnswer = true;
    inner_->mediaAnswer = true;
    EXPECT_EQ(proxy_->Hold(), mdl::ICallControl::Pending);
    EXPECT_EQ(proxy_->Unhold(), mdl::ICallControl::Done);
    EXPECT_TRUE(proxy_->SendDtmf(3));
    EXPECT_TRUE(proxy_->StopSendAndPlayout());
    EXPECT_TRUE(proxy_->RestoreSendAndPlayout());
    // A voice-engine failure while restoring is the proxy's to absorb.
    inner_->restoreThrows = true;
    // mediaAnswer is still true, so the false comes from how the proxy handles the exception and
    // not from the inner channel's answer.
    EXPECT_FALSE(proxy_->RestoreSendAndPlayout());
}

// Covers the four combinations of the two options. Each mark becomes a URI parameter on the
// target, and voicemail wins: with both set, the address carries transfer-to-voicemail=true and no
// diversion-bypass.
TEST_F(LocalCallChannelProxyTest, BothTransferOptionsLeaveOnlyTheVoicemailMark) {
    const mdl::RemoteId carol(Address("<sip:carol@lab.test>"), false);
    struct Case {
        bool bypass, voicemail;
        const char* uri;
    };
    for (const Case& c : {Case{false, false, "sip:carol@lab.test"},
                          Case{true, false, "sip:carol@lab.test;diversion-bypass=true"},
                          Case{false, true, "sip:carol@lab.test;transfer-to-voicemail=true"},
                          Case{true, true, "sip:carol@lab.test;transfer-to-voicemail=true"}}) {
        // The same target is used for each round, so a mark left over from an earlier one would
        // show: the voicemail case follows the bypass case and must not carry its parameter.
        proxy_->TransferTo(carol, c.bypass, c.voicemail, true);
        EXPECT_EQ(inner_->transferTarget.GetNameAddr().uri().toString(), c.uri)
            << c.bypass << c.voicemail;
        // The digits are the three flags as the inner channel got them. Bypass and voicemail
        // arrive as 0 even when set, since the URI already carries them, while the last flag is
        // passed through as 1. The record grows over the rounds, hence back().
        EXPECT_EQ(inner_->asked.back(), "transfer-to 001");
    }
}

// Duration is missing from the table because the proxy replaces its value instead of passing it
// on; the next test covers it.
TEST_F(LocalCallChannelProxyTest, EverySignalOfTheInnerChannelReachesListenersAsTheProxy) {
    Listen();
    struct Case {
        const char* name;
        std::function<void(testsupport::FakeCallChannel&)> fire;
        std::string heard;
    };
    const Case cases[] = {
        {"state", [](auto& c) { c.SetState(State::kAlerting); }, "state 1"},
        {"levels", [](auto& c) { c.FireLevels(1, 2, 3); }, "levels 123"},
        {"transfer completed", [](auto& c) { c.FireTransferCompleted(202, L"x"); },
         "completed 202"},
        {"silent microphone", [](auto& c) { c.FireSilentMicrophone(true); }, "silent"},
        {"hold reminder", [](auto& c) { c.FireHoldReminder(); }, "reminder"},
        {"failure text", [](auto& c) { c.FireCallFailure(L"busy"); }, "failure text"},
        {"recording", [](auto& c) { c.FireRecordingDone(true, true, -1); }, "start succeeded -1"},
        {"answer requested", [](auto& c) { c.FireAnswerRequested(); }, "answer requested"},
        {"held", [](auto& c) { c.FireHoldSucceeded(); }, "held"},
        {"hold failed", [](auto& c) { c.FireHoldFailed(); }, "hold failed"},
        {"resumed", [](auto& c) { c.FireUnholdSucceeded(); }, "resumed"},
        {"resume failed", [](auto& c) { c.FireUnholdFailed(); }, "resume failed"},
        {"transferred", [](auto& c) { c.FireTransferSucceeded(); }, "transferred"},
        {"transfer failed", [](auto& c) { c.FireTransferFailed(); }, "transfer failed"},
        {"stopped", [](auto& c) { c.FireStopped(); }, "stopped"},
    };
    for (const Case& c : cases) {
        heard_.clear();
        c.fire(*inner_);
        EXPECT_EQ(heard_, std::vector<std::string>{c.heard}) << c.name;
    }
    heard_.clear();
    // Ending raises two signals, so it does not fit the table's one line per case. The order
    // matters too: listeners hear the termination with its code before the stop.
    inner_->End(sip::TerminatedReason::RemoteBye, 487);
    EXPECT_EQ(heard_, (std::vector<std::string>{"terminated 487", "stopped"}));
}

// The duration counts from the first connection, whatever the inner channel reports; a resume
// (connected again) does not restart it.
TEST_F(LocalCallChannelProxyTest, TheDurationCountsFromTheFirstConnectionOnly) {
    Listen();
    EXPECT_EQ(proxy_->GetDuration(), boost::posix_time::time_duration(0, 0, 0));
    inner_->SetState(State::kConnected);
    const auto first = proxy_->GetDuration();
    inner_->SetState(State::kOnHold);
    inner_->SetState(State::kConnected);
    // Equality is allowed because hardly any time passes between the two readings.
    EXPECT_GE(proxy_->GetDuration(), first);
    // The state changes above were heard too, so they are cleared before the duration signal is
    // checked.
    heard_.clear();
    inner_->FireDuration(boost::posix_time::hours(5));
    EXPECT_EQ(heard_, std::vector<std::string>{"duration"});
}

// The inner channel is changed after the proxy was built, so the matching answers show that the
// proxy asks it at query time and does not keep copies from creation. Name, remote address and
// account are the exception: they come from the request and the factory.
TEST_F(LocalCallChannelProxyTest, QueriesAreTheInnerChannelsAndTheIdentityIsTheCallsAsCreated) {
    inner_->callId = L"abc@host";
    inner_->heldLocally = true;
    inner_->holdState = mdl::ICallControl::Pending;
    inner_->recordingAvailability = 1;
    inner_->SetState(State::kOnHold);
    EXPECT_EQ(proxy_->GetState(), State::kOnHold);
    EXPECT_EQ(proxy_->GetCallId(), L"abc@host");
    EXPECT_TRUE(proxy_->OwnsCallId(L"abc@host"));
    EXPECT_FALSE(proxy_->OwnsCallId(L"other@host"));
    EXPECT_TRUE(proxy_->IsHeldLocally());
    EXPECT_EQ(proxy_->GetHoldState(), mdl::ICallControl::Pending);
    EXPECT_EQ(proxy_->GetRecordingAvailability(), 1);
    EXPECT_EQ(proxy_->GetName(), L"7");
    EXPECT_EQ(proxy_->GetRemoteNameAddr().uri().toString(), "sip:bob@lab.test;user=phone");
    EXPECT_EQ(&proxy_->GetUserAccount(), &account_);
    // What the channel says later does not change who the call is with.
    inner_->remote = Address("<sip:carol@lab.test>");
    EXPECT_EQ(proxy_->GetRemoteNameAddr().uri().toString(), "sip:bob@lab.test;user=phone");
}

// The call's own session records (1); a call that cannot be recorded (2) sends nothing; one
// that needs the recording server (0) is refused at once when none is provisioned.
TEST_F(LocalCallChannelProxyTest, RecordingFollowsTheCallsRecordingAvailability) {
    Listen();
    struct Case {
        int availability;
        std::vector<std::string> received;
        std::vector<std::string> heard;
    };
    // Each case asks for a start and then a stop. With 0 the start is refused with "start failed
    // 0", and the stop that follows adds no second line, as no recording is running. With 2
    // neither request leaves a trace, not even a failure signal.
    const Case cases[] = {
        {1, {"record", "stop-recording"}, {}},
        {2, {}, {}},
        {0, {}, {"start failed 0"}},
    };
    for (const Case& c : cases) {
        inner_->received.clear();
        heard_.clear();
        // One proxy goes through the three values, so it has to read the availability at each
        // request and not remember an earlier one.
        inner_->recordingAvailability = c.availability;
        proxy_->SetRecording(true);
        proxy_->SetRecording(false);
        EXPECT_EQ(inner_->received, c.received) << c.availability;
        EXPECT_EQ(heard_, c.heard) << c.availability;
    }
}

// Listeners may act on the call from inside its signals.
TEST_F(LocalCallChannelProxyTest, AListenerMayHangUpFromInsideAStateChange) {
    const auto connection = proxy_->ConnectStateChanged([](const auto& call) {
        if (call->GetState() == State::kRemoteHold) call->HangupClick();
    });
    // The hang-up runs while this call is still on the stack: inner signal, proxy signal,
    // listener, then back through the proxy to the inner channel. The proxy has to cope with being
    // called again before its own signal has returned.
    inner_->SetState(State::kRemoteHold);
    EXPECT_EQ(inner_->asked, std::vector<std::string>{"hangup"});
}

TEST_F(LocalCallChannelProxyTest, ADroppedProxyLeavesItsInnerChannelUnheard) {
    // Listen() was not called, so the one listener is the proxy's own subscription.
    EXPECT_EQ(inner_->StateListeners(), 1u);
    proxy_.reset();
    // Zero also shows that nothing else kept the proxy alive, such as its factory or a handler
    // holding a shared pointer to it.
    EXPECT_EQ(inner_->StateListeners(), 0u);
    // Fires with the proxy gone; a subscription left behind would call into a destroyed object
    // here.
    inner_->SetState(State::kConnected);
}

TEST_F(LocalCallChannelProxyTest, OnlyCallsThatCameInAreInbound) {
    mdl::IncomingCallRequest request;
    request.name = L"8";
    request.caller = Address("<sip:carol@lab.test>");
    // The factory returns the interface, while the direction and the current channel are asked of
    // the concrete proxy. The cast yields null for another type, so the assertion below must come
    // before the first use.
    const auto incoming = std::dynamic_pointer_cast<Proxy>(wrapping_.CreateIncoming(request));
    ASSERT_NE(incoming, nullptr);
    EXPECT_TRUE(incoming->IsInboundCall());
    EXPECT_EQ(incoming->GetCurrentChannel(), factory_->incoming.back());
    EXPECT_EQ(incoming->GetName(), L"8");
    // The outgoing call from SetUp is the counter-case, so a proxy that reported each call as
    // inbound would fail.
    EXPECT_FALSE(std::dynamic_pointer_cast<Proxy>(proxy_)->IsInboundCall());
}

}  // namespace
}  // namespace proxytest
