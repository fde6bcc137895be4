// Transfers of a local call (REFER, RFC 3515) driven through the channel's operations and its
// session reports, the SIP side recorded; virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "callchannelfixture.h"
#include "engine/account/appstatemanager.h"
#include "engine/contacts/contactservices.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/remoteid.h"
#include "support/fakecallchannel.h"

namespace callstest {
namespace {

// The expected "refer ..." lines below spell this address out, so changing it means changing them
// too. It has no display name, which lets a test tell a name taken from the contact lists from one
// that came with the target.
const mdl::RemoteId kCarol(sip::NameAddr("<sip:carol@192.0.2.3>"), false);

// A NOTIFY of the transfer's subscription; without `fragment` it has no body.
std::unique_ptr<sip::SipMessage> Notify(const std::string& fragment,
                                        const std::string& type = "message/sipfrag") {
    // The line end belongs to the body and is counted in Content-Length: "SIP/2.0 200 OK" is 14
    // characters and gives 16. An empty fragment gives length 0 and leaves out the Content-Type
    // header as well.
    const std::string body = fragment.empty() ? "" : fragment + "\r\n";
    return Message(
        "NOTIFY sip:a@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/TCP 192.0.2.2;branch=z9hG4bK3\r\n"
        "From: <sip:bob@192.0.2.2>;tag=2\r\nTo: <sip:a@192.0.2.1>;tag=1\r\n"
        "Call-ID: call-1@192.0.2.1\r\nCSeq: 3 NOTIFY\r\nMax-Forwards: 70\r\nEvent: refer\r\n" +
        (fragment.empty() ? std::string() : "Content-Type: " + type + "\r\n") +
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The helpers walk a call through the stages of a transfer: Call() connects it, AnswerHold()
// completes the hold, and OnReferAccepted() reports the 202. The slots write to the fixture's own
// `heard`, so when a test makes two calls, both report into one list.
class TransferTest : public CallChannelTest {
protected:
    // A connected call, its transfer outcomes recorded as "transfer succeeded" or "transfer
    // failed" and its transfer-completed reports as "completed <code>".
    std::shared_ptr<mdl::LocalCallChannel> Call() {
        auto call = Connected();
        // The channel gets plain pointers to these two, which is why they are members of the
        // fixture and not locals of this helper: they have to be there for as long as the call
        // uses them.
        call->SetAppStateManager(&appState);
        call->SetLocalCallManager(&otherCalls);
        connections.push_back(call->ConnectTransferSucceeded(
            [this](mdl::ICallControl&) { heard.push_back("transfer succeeded"); }));
        connections.push_back(call->ConnectTransferFailed(
            [this](mdl::ICallControl&) { heard.push_back("transfer failed"); }));
        connections.push_back(call->ConnectTransferCompleted(
            [this](const mdl::ILocalCallChannel::ChannelPtr&, long code, const std::wstring&) {
                heard.push_back("completed " + std::to_string(code));
            }));
        // Drops what connecting the call recorded, so that the exact lists in the tests begin with
        // the transfer. A test that calls Call() again loses its earlier records here.
        Forget();
        return call;
    }
    // The far end takes the hold that precedes the transfer.
    void AnswerHold(mdl::LocalCallChannel& call) {
        // The channel is told of the answer directly, with an empty session handle. Until this
        // step a transfer that needs a hold stays at "Transfer started" and no REFER goes out.
        call.OnAnswer(sip::InviteSessionHandle(), *Request("ACK"), *Sdp());
    }
    // A blind transfer to Carol whose REFER the far end accepted.
    std::shared_ptr<mdl::LocalCallChannel> BlindTransferAccepted(bool waitForNotify = true) {
        auto call = Call();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(call->TransferTo(kCarol, false, false, waitForNotify),
                  mdl::ICallControl::Pending);
        AnswerHold(*call);
        call->OnReferAccepted();
        return call;
    }
    // An attended transfer to `other` whose REFER with Replaces the far end accepted.
    std::shared_ptr<mdl::LocalCallChannel> AttendedTransferAccepted() {
        auto call = Call();
        EXPECT_EQ(call->TransferToChannel(other), mdl::ICallControl::Pending);
        AnswerHold(*call);
        // The order matters: the REFER with Replaces goes out when both holds are done, this
        // side's first and then the other call's. Accepting the REFER before that would answer a
        // request not yet sent.
        other->FireHoldSucceeded();
        call->OnReferAccepted();
        return call;
    }

    mdl::AppStateManager appState;
    OtherCalls otherCalls;
    std::shared_ptr<testsupport::FakeCallChannel> other =
        std::make_shared<testsupport::FakeCallChannel>(L"other");
};

TEST_F(TransferTest, ABlindTransferHoldsTheCallThenRefersItAndWaitsForTheNotify) {
    auto call = Call();
    EXPECT_EQ(call->TransferTo(kCarol, false, false, true), mdl::ICallControl::Pending);
    // The media stops before the hold is sent, and the call returns with the hold still
    // unanswered; the REFER is not among the operations yet.
    EXPECT_EQ(sent, (Lines{"stop playout", "stop send", "hold"}));
    EXPECT_EQ(call->GetStateText(), L"Transfer started");
    AnswerHold(*call);
    EXPECT_EQ(sent, (Lines{"stop playout", "stop send", "hold", "stop send",
                           "refer sip:carol@192.0.2.3"}));
    // A known target is transferred to at once: the call never waits as Transferring (14).
    EXPECT_EQ(heard, Lines{});
    EXPECT_EQ(call->GetStateText(), L"Transfer requested");
    call->OnReferAccepted();
    EXPECT_EQ(call->GetStateText(), L"Transferring");
    // The acceptance is itself reported, with code 0 because no status has been notified so far.
    // The codes of the NOTIFYs follow later as further "completed" lines.
    EXPECT_EQ(heard, (Lines{"status 15", "completed 0"}));
    // A transfer started through TransferTo is not registered as the application's transfer call.
    // TransferClick does register one, as the test of the user's waiting transfer shows.
    EXPECT_EQ(appState.GetTransferCall(), nullptr);
}

TEST_F(TransferTest, WithoutWaitingForTheNotifyTheReferAcceptanceEndsTheCallTransferred) {
    auto call = BlindTransferAccepted(false);
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kTerminated);
    // The state has already changed at this point, but the outcome signal is sent on a later tick,
    // so virtual time has to move before the whole list can be compared.
    Advance(10);
    EXPECT_EQ(heard, (Lines{"status 10", "status 16", "transfer succeeded"}));
    EXPECT_EQ(sent.back(), "release");
}

// A blind transfer reports its target as the account's contact lists name the member at its
// address; an address nobody is known by stands as it is.
TEST_F(TransferTest, ABlindTransfersReportNamesItsTargetAsTheContactListsDo) {
    // This object is a local, while the account belongs to the fixture and keeps a pointer to it.
    // The pointer is therefore set back to null at the end of the test, before the object goes.
    mdl::ContactServices contacts{account, account, nullptr};
    account.SetContactServices(&contacts);
    const auto listed = std::make_shared<mdl::LocalListContact>(
        &contacts, mdl::RemoteId(sip::NameAddr("\"Carol Cooper\" <sip:carol@192.0.2.3>"), false),
        mdl::ContactInfo{}, L"carol");
    contacts.GetKnownNames().Add(listed);
    const struct {
        mdl::RemoteId target;
        std::wstring reported;
    } cases[] = {
        {kCarol, L"Carol Cooper"},
        {mdl::RemoteId(sip::NameAddr("<sip:dave@192.0.2.4>"), false), L"dave@192.0.2.4"},
    };
    for (const auto& c : cases) {
        auto call = Call();
        std::wstring reported;
        // A second listener beside the one Call() connects. It takes the target text, which the
        // other ignores, and is filled as soon as the REFER is accepted, with no NOTIFY needed.
        const auto report = call->ConnectTransferCompleted(
            [&reported](const mdl::ILocalCallChannel::ChannelPtr&, long,
                        const std::wstring& target) { reported = target; });
        EXPECT_EQ(call->TransferTo(c.target, false, false, true), mdl::ICallControl::Pending);
        AnswerHold(*call);
        call->OnReferAccepted();
        EXPECT_EQ(reported, c.reported);
    }
    account.SetContactServices(nullptr);
}

TEST_F(TransferTest, ATargetThatNeedsNoHoldIsReferredAtOnce) {
    auto call = Call();
    // Compare with TransferTo above: no media is stopped, no hold is sent, and the REFER is out
    // before the call returns. There is thus no hold to answer here.
    EXPECT_EQ(call->TransferToNameAddrWithOptions(kCarol, false, true), 1);
    EXPECT_EQ(sent, (Lines{"refer sip:carol@192.0.2.3"}));
}

// What each NOTIFY of the REFER subscription does to a blind and to an attended transfer.
struct NotifyCase {
    const char* name;
    bool terminated;
    const char* fragment;  // "" for a NOTIFY without body, "none" for no NOTIFY at all
    const wchar_t* text;   // the call's state text afterwards
    const char* outcome;   // the transfer signal, "" while the transfer goes on
};

// The second parameter chooses the kind of transfer: true for attended, false for blind. Both
// kinds must reach the same state and outcome for a row; they differ in whether the status is
// reported.
class NotifyTableTest : public TransferTest,
                        public testing::WithParamInterface<std::tuple<NotifyCase, bool>> {};

TEST_P(NotifyTableTest, TheNotifiedStatusDecidesTheCallsFate) {
    const auto& [c, attended] = GetParam();
    auto call = attended ? AttendedTransferAccepted() : BlindTransferAccepted();
    // Without this, the "status 15" recorded when the blind transfer's REFER was accepted would be
    // taken below for a report of the NOTIFY.
    Forget();
    const std::string fragment = c.fragment;
    // A null message stands for a subscription that ended with no NOTIFY, whereas an empty
    // fragment still gives a message, one without a body. The message is held in a variable so
    // that it lives until the checks are done.
    const auto notify = fragment == "none" ? nullptr : Notify(fragment);
    call->OnReferNotify(notify.get(), c.terminated);
    Advance(10);
    EXPECT_EQ(call->GetStateText(), std::wstring(c.text));
    const std::string outcome = c.outcome;
    // The outcome lines are picked out by their prefix, since the status and completed lines
    // differ between the two kinds of transfer. Comparing the whole list also catches an outcome
    // that is signalled twice.
    Lines outcomes;
    for (const auto& line : heard)
        if (line.rfind("transfer ", 0) == 0) outcomes.push_back(line);
    EXPECT_EQ(outcomes, outcome.empty() ? Lines{} : Lines{outcome});
    // The blind transfer shows every NOTIFY's status; the attended one none.
    const bool reported = std::find(heard.begin(), heard.end(), "status 15") != heard.end();
    EXPECT_EQ(reported, !attended);
    if (std::wstring(c.text) == L"Holding") {
        // The call is taken back: nothing hangs it up.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "release"), 0);
    }
}

// While the subscription is active, 1xx and 3xx leave the transfer running, 2xx ends the call as
// transferred, and 4xx to 6xx take it back. Once it has ended, 3xx counts as a failure that takes
// the call back too, while a 1xx or no readable status leaves the outcome unknown: the transfer
// fails and the call is ended. So a 302 gives "Transferring" in an active subscription and
// "Holding" in a terminated one.
const NotifyCase kNotifyCases[] = {
    {"Trying", false, "SIP/2.0 100 Trying", L"Transferring", ""},
    {"Ringing", false, "SIP/2.0 180 Ringing", L"Transferring", ""},
    {"Answered", false, "SIP/2.0 200 OK", L"Disconnecting", "transfer succeeded"},
    {"RedirectedWhileActive", false, "SIP/2.0 302 Moved Temporarily", L"Transferring", ""},
    {"Busy", false, "SIP/2.0 486 Busy Here", L"Holding", "transfer failed"},
    {"NoStatusWhileActive", false, "", L"Disconnecting", "transfer failed"},
    {"AnsweredAndEnded", true, "SIP/2.0 200 OK", L"Disconnecting", "transfer succeeded"},
    {"EndedWhileRinging", true, "SIP/2.0 180 Ringing", L"Disconnecting", "transfer failed"},
    {"EndedRedirected", true, "SIP/2.0 302 Moved Temporarily", L"Holding", "transfer failed"},
    {"EndedBusy", true, "SIP/2.0 486 Busy Here", L"Holding", "transfer failed"},
    {"EndedUnavailable", true, "SIP/2.0 503 Service Unavailable", L"Holding", "transfer failed"},
    {"EndedWithoutStatus", true, "", L"Disconnecting", "transfer failed"},
    {"SubscriptionTimedOut", true, "none", L"Disconnecting", "transfer failed"},
    // The edges of each class, and fragments that say nothing readable.
    {"AcceptedWhileActive", false, "SIP/2.0 202 Accepted", L"Disconnecting", "transfer succeeded"},
    {"DeclinedWhileActive", false, "SIP/2.0 603 Decline", L"Holding", "transfer failed"},
    {"EndedWhileTrying", true, "SIP/2.0 100 Trying", L"Disconnecting", "transfer failed"},
    {"EndedMovedPermanently", true, "SIP/2.0 301 Moved Permanently", L"Holding", "transfer failed"},
    {"EndedAtTheLastRedirection", true, "SIP/2.0 399 Odd", L"Holding", "transfer failed"},
    {"EndedDeclined", true, "SIP/2.0 603 Decline", L"Holding", "transfer failed"},
    {"EndedWithARequestFragment", true, "INVITE sip:carol@192.0.2.3 SIP/2.0", L"Disconnecting",
     "transfer failed"},
    {"EndedWithAGarbledFragment", true, "no status line here", L"Disconnecting", "transfer failed"},
};

// Each row runs as a blind and as an attended transfer, with names such as "BusyBlind" and
// "BusyAttended". GoogleTest accepts letters, digits and underscores in these names and needs them
// to be unique, which also binds the names in the table.
INSTANTIATE_TEST_SUITE_P(Rows, NotifyTableTest,
                         testing::Combine(testing::ValuesIn(kNotifyCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Attended" : "Blind");
                         });

// Only a message/sipfrag body (RFC 3515 2.4.5) tells the outcome: a status line in another body
// is not read, and the call ends with the outcome unknown.
TEST_F(TransferTest, AStatusLineOutsideASipfragBodyIsNotRead) {
    auto call = BlindTransferAccepted();
    Forget();
    // The same status in a sipfrag body would succeed, as the row "AnsweredAndEnded" shows, so the
    // content type alone makes the difference here.
    call->OnReferNotify(Notify("SIP/2.0 200 OK", "text/plain").get(), true);
    Advance(10);
    EXPECT_EQ(call->GetStateText(), L"Disconnecting");
    EXPECT_EQ(heard.back(), "transfer failed");
    // Code 0 reports that no status was read, as it does when the REFER is accepted.
    EXPECT_NE(std::find(heard.begin(), heard.end(), "completed 0"), heard.end());
}

TEST_F(TransferTest, EveryNotifyOfABlindTransferIsReportedWithItsStatus) {
    auto call = BlindTransferAccepted();
    Forget();
    call->OnReferNotify(Notify("SIP/2.0 100 Trying").get(), false);
    call->OnReferNotify(Notify("SIP/2.0 486 Busy Here").get(), true);
    // The final 486 is reported first and the call taken back after it. "transfer failed" is
    // missing because virtual time has not moved: that signal waits for the next tick, while
    // HasTransferFailed() already answers true.
    EXPECT_EQ(heard,
              (Lines{"status 15", "completed 100", "status 15", "completed 486", "status 7"}));
    EXPECT_TRUE(call->HasTransferFailed());
}

TEST_F(TransferTest, ARefusedReferOfTheUsersTransferIsReportedAndTheCallStaysHeld) {
    auto call = Call();
    // Starting with TransferClick makes this the user's transfer. The call is then already held
    // when the target is named, so TransferTo needs no second hold and the REFER can be refused
    // straight away.
    call->TransferClick();
    AnswerHold(*call);
    EXPECT_EQ(call->TransferTo(kCarol, false, false, true), mdl::ICallControl::Pending);
    Forget();
    call->OnReferRejected(*Response(403, "Forbidden", "CSeq: 3 REFER\r\n"));
    Advance(10);
    EXPECT_EQ(heard, (Lines{"status 15", "completed 403", "status 6", "transfer failed"}));
    EXPECT_TRUE(call->HasTransferFailed());
    EXPECT_EQ(call->GetStateText(), L"On Hold");
}

TEST_F(TransferTest, ARefusedReferOfAnApiTransferLeavesTheCallHeldWithoutAReport) {
    auto call = BlindTransferAccepted();
    auto refused = Call();
    refused->TransferTo(kCarol, false, false, true);
    AnswerHold(*refused);
    Forget();
    refused->OnReferRejected(*Response(403, "Forbidden"));
    Advance(10);
    // The list lacks the "status 15" and "completed 403" that the user's transfer reports for the
    // same refusal. The failure signal and the held state are the same in both.
    EXPECT_EQ(heard, (Lines{"status 6", "transfer failed"}));
}

// An old target never comes back: after a refused REFER the user's next transfer waits for a
// target instead of referring to the old one.
TEST_F(TransferTest, ALaterTransferNeverGoesToAnOldTarget) {
    auto call = Call();
    call->TransferTo(kCarol, false, false, true);
    AnswerHold(*call);
    call->OnReferRejected(*Response(403, "Forbidden"));
    // Clears the first REFER from the record, so that the count of 0 below speaks of the second
    // transfer alone.
    Forget();
    call->TransferClick();
    AnswerHold(*call);
    EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kTransferring);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "refer sip:carol@192.0.2.3"), 0);
}

TEST_F(TransferTest, TheUsersTransferWaitsMutedForATargetAndACancelKeepsTheCallHeld) {
    auto call = Call();
    call->TransferClick();
    EXPECT_EQ(call->GetStateText(), L"Transfer started");
    AnswerHold(*call);
    EXPECT_EQ(heard, (Lines{"status 14"}));
    EXPECT_TRUE(call->CanCompleteTransfer());
    EXPECT_TRUE(media->IsInputMuted());
    // The transfer call stays registered after the cancel as well. The state changes at once, but
    // the registration is cleared and the failure signalled on the next tick, hence the checks on
    // both sides of Advance.
    EXPECT_EQ(appState.GetTransferCall(), call.get());
    call->TransferCancelClick();
    EXPECT_EQ(call->GetStateText(), L"On Hold");
    EXPECT_EQ(appState.GetTransferCall(), call.get());
    Advance(10);
    EXPECT_EQ(heard, (Lines{"status 14", "status 6", "transfer failed"}));
    EXPECT_EQ(appState.GetTransferCall(), nullptr);
}

TEST_F(TransferTest, ACancelWhileTheHoldIsOutstandingTakesEffectOnceHeld) {
    auto call = Call();
    call->TransferClick();
    // The cancel cannot act while the hold is unanswered, so it is kept and the state text does
    // not change. When the answer comes, the call goes to "On Hold" and skips the wait for a
    // target.
    call->TransferCancelClick();
    EXPECT_EQ(call->GetStateText(), L"Transfer started");
    AnswerHold(*call);
    EXPECT_EQ(call->GetStateText(), L"On Hold");
    EXPECT_FALSE(call->IsTransferring());
}

TEST_F(TransferTest, ARefusedHoldAbandonsTheTransferAndTheCallGoesOn) {
    auto call = Call();
    call->TransferClick();
    call->TransferCancelClick();
    call->OnOfferRejected(Response(488, "Not Acceptable Here").get());
    Advance(10);
    EXPECT_EQ(call->GetStateText(), L"Connected");
    // The playout and sending stopped for the hold are started again, as the far end never
    // accepted it. The failure is signalled on the next tick.
    EXPECT_EQ(sent, (Lines{"stop playout", "stop send", "hold", "start playout", "start send"}));
    EXPECT_EQ(heard, (Lines{"status 5", "transfer failed"}));
}

// Resuming instead of transferring resumes at once while at most one other call runs, and
// holds the others first when more do.
TEST_F(TransferTest, ResumingWhileWaitingForATargetResumesOrHoldsTheOthersFirst) {
    // With one call counted as not held, "resume" is sent at once. With two, the call is already
    // in the resuming state but sends nothing yet, and one hold request goes to the call manager
    // instead.
    for (const auto& [others, resumesAtOnce] : {std::pair{1u, true}, std::pair{2u, false}}) {
        otherCalls.nonHeld = others;
        // The manager belongs to the fixture and is shared by both passes; requests left from an
        // earlier pass would spoil the count.
        otherCalls.holdRequests.clear();
        auto call = Call();
        call->TransferClick();
        AnswerHold(*call);
        Forget();
        call->ResumeClick();
        EXPECT_EQ(call->GetState(), mdl::ILocalCallChannel::kResuming) << others;
        EXPECT_FALSE(call->IsTransferring());
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "resume") == 1, resumesAtOnce) << others;
        EXPECT_EQ(otherCalls.holdRequests.size(), resumesAtOnce ? 0u : 1u) << others;
    }
}

TEST_F(TransferTest, TheTargetsUriIsMarkedForDiversionBypassOrVoicemail) {
    auto bypass = Call();
    bypass->TransferTo(kCarol, true, false, true);
    AnswerHold(*bypass);
    // The flags of TransferTo become parameters of the URI in the REFER: the second argument gives
    // diversion-bypass, the third transfer-to-voicemail. The REFER is the last thing sent once the
    // hold is answered, so sent.back() is enough.
    EXPECT_EQ(sent.back(), "refer sip:carol@192.0.2.3;diversion-bypass=true");
    auto voicemail = Call();
    voicemail->TransferTo(kCarol, false, true, true);
    AnswerHold(*voicemail);
    EXPECT_EQ(sent.back(), "refer sip:carol@192.0.2.3;transfer-to-voicemail=true");
}

TEST_F(TransferTest, ACampOnTransferNamesTheGroupOfTheCallsOrigin) {
    auto fromPeer = Call();
    EXPECT_EQ(fromPeer->TransferToNameAddr(kCarol), mdl::ICallControl::Pending);
    AnswerHold(*fromPeer);
    // With no origin known, the group is the user part of the far end's address, "bob". An
    // x-attendant-group parameter of the origin takes its place, which gives "sales" below.
    EXPECT_EQ(sent.back(), "refer sip:carol@192.0.2.3;x-camp-on=true;x-attendant-group=bob");

    auto fromQueue = Call();
    media->hasOrigin = true;
    media->originParameters = {{L"x-attendant-group", L"sales"}};
    fromQueue->TransferToNameAddr(kCarol);
    AnswerHold(*fromQueue);
    EXPECT_EQ(sent.back(), "refer sip:carol@192.0.2.3;x-camp-on=true;x-attendant-group=sales");
}

TEST_F(TransferTest, ACampOnTransferToTheCallsOwnQueueIsARequeue) {
    auto call = Call();
    media->hasOrigin = true;
    media->originParameters = {{L"x-queue-index", L"4"}};
    // The target equals the call's origin, which turns the transfer into a requeue: the result is
    // Done instead of Pending, and the queue index 4 is handed back in place of an attendant
    // group. The hold and the REFER still take place.
    EXPECT_EQ(call->TransferToNameAddr(mdl::RemoteId(media->origin, false)),
              mdl::ICallControl::Done);
    AnswerHold(*call);
    EXPECT_EQ(sent.back(), "refer sip:queue@192.0.2.5;x-camp-on=true;x-queue-index=4");
}

TEST_F(TransferTest, TransfersAreRefusedWhileTheCallRings) {
    auto call = Ringing();
    Forget();
    // Pending does not prove that something was sent: a ringing call returns it too, and the
    // operations stay empty. A call that has ended answers NotAllowed.
    EXPECT_EQ(call->TransferTo(kCarol, false, false, true), mdl::ICallControl::Pending);
    EXPECT_TRUE(sent.empty());
    auto ended = Call();
    ended->HangupClick();
    // Gives the hangup time to finish, so that the transfer is tried on an ended call.
    Advance(1000);
    EXPECT_EQ(ended->TransferTo(kCarol, false, false, true), mdl::ICallControl::NotAllowed);
}

TEST_F(TransferTest, AnAttendedTransferHoldsTheOtherCallThenRefersWithReplaces) {
    auto call = Call();
    EXPECT_EQ(call->TransferToChannel(other), mdl::ICallControl::Pending);
    // A second target is refused with an exception while the first is still set. After the REFER
    // has gone out the target is cleared, and the same call returns Pending again at the end of
    // the test.
    EXPECT_THROW(call->TransferToChannel(other), std::runtime_error);
    AnswerHold(*call);
    EXPECT_EQ(other->requests, 1);  // its hold
    // The other call has been asked to hold but has not confirmed it, so the last operation is
    // still this call's own and no REFER has been sent.
    EXPECT_EQ(sent.back(), "stop send");
    other->FireHoldSucceeded();
    EXPECT_EQ(sent.back(), "refer replaces");
    // The other call is released once named in the REFER.
    EXPECT_FALSE(call->HasTransferTarget());
    EXPECT_EQ(call->TransferToChannel(other), mdl::ICallControl::Pending);
}

TEST_F(TransferTest, TheOtherCallEndingStopsTheAttendedTransfer) {
    auto call = Call();
    call->TransferToChannel(other);
    AnswerHold(*call);
    Forget();
    // The other call ends before its hold succeeds, so there is no dialog left to replace. A
    // transfer started by TransferToChannel itself then fails and leaves this call held.
    other->End();
    Advance(10);
    EXPECT_EQ(call->GetStateText(), L"On Hold");
    EXPECT_EQ(heard, (Lines{"status 6", "transfer failed"}));

    // The user's own transfer goes back to waiting for a target, still transferring.
    auto started = Call();
    // A fresh channel is needed, since `other` has already ended above.
    auto another = std::make_shared<testsupport::FakeCallChannel>(L"another");
    started->TransferClick();
    AnswerHold(*started);
    started->TransferToChannel(another);
    Forget();
    another->End();
    Advance(10);
    EXPECT_EQ(started->GetState(), mdl::ILocalCallChannel::kTransferring);
    // Nothing is reported as failed: the user's transfer loses its target but not its state, and a
    // new target can still be named.
    EXPECT_EQ(heard, (Lines{"status 14"}));
}

TEST_F(TransferTest, ARefusedHoldOfTheOtherCallStopsTheAttendedTransfer) {
    auto call = Call();
    call->TransferToChannel(other);
    AnswerHold(*call);
    other->FireHoldFailed();
    // The state changes within the failure report itself, without virtual time moving.
    EXPECT_EQ(call->GetStateText(), L"On Hold");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "refer replaces"), 0);
}

}  // namespace
}  // namespace callstest
