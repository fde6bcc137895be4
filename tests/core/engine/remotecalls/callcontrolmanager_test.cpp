// alice's call-control client against the lab's call-control API, with a ticket the lab granted
// for it: what each request sends, how the statuses run and what the replies leave behind.
#include "engine/remotecalls/callcontrolmanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "orliskutils/textconversion.h"
#include "support/labhttps.h"

namespace mdl::callcontrol {
namespace {

using Operation = CallControlManager::Operation;
using Device = ICallControlManager::RegisteredDevice;

// The statuses and results of one kind of request, in order.
struct Statuses {
    // The numeric values of RequestStatus; statuses[i] arrived in the same signal as results[i],
    // so both lists have equal length.
    std::vector<int> statuses;
    std::vector<OperationResult> results;

    // The slot writes through `this`, so the connection has to end before the object does. Callers
    // declare the scoped connection after the Statuses, which destroys it first.
    CallControlManager::StatusSlot Slot() {
        return [this](RequestStatus status, const OperationResult& result) {
            statuses.push_back(static_cast<int>(status));
            results.push_back(result);
        };
    }
    // Looks at the last status alone, so a further request makes it false again: {1, 2} is
    // finished, while {1, 2, 1} and the {1, 1} of two overlapping requests are not.
    bool Finished() const { return !statuses.empty() && statuses.back() == 2; }
};

// LabHttps supplies `lab`, `http` and `loop`. As a base it is constructed before the members and
// destroyed after them, so the manager can take `http` in its initializer.
struct CallControlManagerLabTest : ::testing::Test, testsupport::LabHttps {
    // Registers the token that `ticket` carries; without it the lab would refuse the requests as
    // it does in the WrongTicket case.
    CallControlManagerLabTest() {
        lab.Admin("POST", "/_admin/tickets",
                  R"({"token": "CC", "apis": ["INTERNAL_CALL_CONTROL"]})");
        base = lab.BaseUrlW();
        domain = orlisk::Utf8ToWideString(lab.Domain());
    }

    // Follows `operation`, runs `send` and waits for its reply to be handled.
    Statuses Run(Operation operation, const std::function<void()>& send) {
        Statuses seen;
        // Connected before send() so that the first signal is not missed, and disconnected on
        // return, so no late reply writes into a `seen` that is gone.
        boost::signals2::scoped_connection followed = manager.ConnectStatus(operation, seen.Slot());
        send();
        // Exactly one signal may have come by now: the reply has to be handled on the loop, not
        // inside send(). A `send` that issues two requests of the same kind would fail here.
        EXPECT_EQ(seen.statuses, std::vector<int>{1}) << "Pending inside the call";
        EXPECT_TRUE(Await([&seen] { return seen.Finished(); }));
        return seen;
    }
    // Waits in real time, moving virtual time on whenever nothing arrives, so that the API
    // layer's retry after a 403 runs.
    bool Await(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each round gives the network up to 150 ms of real time, then moves virtual time by
            // 500 ms. A timer due in 2 s is thus reached after at most four rounds, about 0.6 s of
            // real waiting.
            if (loop.RunUntil(done, std::chrono::milliseconds(150))) return true;
            loop.AdvanceBy(std::chrono::milliseconds(500));
        }
        // The last AdvanceBy may have run the very timer that was awaited, so the condition is
        // asked once more after the deadline.
        return done();
    }
    std::wstring Place(const std::wstring& destination) {
        // A type must be selected first: it starts as "none", and MakeCall sends nothing for a
        // type that cannot be controlled. The setter lowers the case, so "Desktop" appears as
        // "desktop" in the path.
        manager.SetSelectedDeviceType(L"Desktop");
        const Statuses placed = Run(Operation::MakeCall, [&] {
            manager.MakeCall(base, domain, L"alice", ticket, destination, {});
        });
        EXPECT_EQ(placed.results.back().httpStatus, 200);
        // The id comes from the body of the MakeCall reply, which Run has waited for; read earlier
        // it would not be there yet.
        return manager.GetCtiCallId();
    }
    // The path and query of the last request the lab received.
    std::string LastRequest() const {
        // Path and query are compared as recorded, still percent-encoded. The "?" is added even
        // for an empty query, so an expected text for such a request must end in "?".
        const auto entries = lab.JournalEntriesUnder("/api/call/remote/");
        if (entries.empty()) return "";
        return entries.back().method + " " + entries.back().path + "?" + entries.back().query;
    }

    CallControlManager manager{http};
    std::wstring base;
    std::wstring domain;
    std::wstring ticket = L"CC";
};

TEST_F(CallControlManagerLabTest, RegisteredDevicesAreStoredOnceAndKeepTextOutsideAscii) {
    int changes = 0;
    boost::signals2::scoped_connection counted = manager.ConnectRegisteredDevicesChanged(
        [&changes](CallControlManager::Devices) { ++changes; });
    const auto fetch = [&] {
        return Run(Operation::RegisteredDevices,
                   [&] { manager.GetRegisteredDevices(base, domain, L"alice", ticket); });
    };
    EXPECT_EQ(fetch().results.back().httpStatus, 200);
    EXPECT_EQ(manager.GetRegisteredDeviceList(),
              (CallControlManager::Devices{{L"201", L"desktop", L"desk phone"},
                                           {L"B\u00fcro 2/\u00fc", L"soft", L"Schreibtisch"}}));
    EXPECT_EQ(lab.JournalEntriesUnder("/api/call/remote/").back().headers.at("accept"),
              "application/json; charset=utf-8");
    // The same list again changes nothing.
    EXPECT_EQ(fetch().results.back().httpStatus, 200);
    // Two replies but one signal: the first turns the empty list into two devices, the second
    // brings an equal list and is not announced.
    EXPECT_EQ(changes, 1);
}

TEST_F(CallControlManagerLabTest, APlacedCallIsTransferredMovedParkedResumedAndHungUp) {
    const std::wstring call = Place(L"+49 30 1");
    ASSERT_EQ(call, L"cti-1");
    // The destination travels in the query with each plus and space encoded: "+49 30 1" becomes
    // %2B49%2030%201.
    EXPECT_EQ(LastRequest(), "POST /api/call/remote/" + lab.Domain() +
                                 "/alice/desktop/call?t=CC&destination=%2B49%2030%201");
    const auto journal = lab.JournalEntriesUnder("/api/call/remote/");
    EXPECT_NE(journal.back().body.find("\"call\""), std::string::npos);
    EXPECT_EQ(journal.back().headers.at("content-type"), "application/json; charset=utf-8");

    EXPECT_EQ(Run(Operation::Transfer,
                  [&] { manager.Transfer(base, domain, L"alice", ticket, call, L"bob"); })
                  .results.back()
                  .httpStatus,
              200);
    // The id holds a space, a slash and a letter outside ASCII, so the path below shows that it
    // stays one segment: the slash is sent as %2F and does not split it.
    const Device soft{L"B\u00fcro 2/\u00fc", L"soft", L""};
    EXPECT_EQ(
        Run(Operation::Move, [&] { manager.Move(base, domain, L"alice", ticket, call, soft); })
            .results.back()
            .httpStatus,
        200);
    EXPECT_EQ(LastRequest(), "POST /api/call/remote/" + lab.Domain() +
                                 "/alice/move/soft/B%C3%BCro%202%2F%C3%BC/cti-1?t=CC");
    Run(Operation::Park, [&] { manager.Park(base, domain, L"alice", ticket, call); });
    Run(Operation::ParkedCalls, [&] { manager.GetParkedCalls(base, domain, L"alice", ticket); });
    // Reads the list stored by the GetParkedCalls reply, filtered by user. It also proves the Park
    // above, whose own result is not checked; the park id is the id of the call.
    ASSERT_EQ(manager.GetParkedCallsOfUser(L"alice").size(), 1u);
    EXPECT_EQ(manager.GetParkedCallsOfUser(L"alice").front().first, call);
    EXPECT_TRUE(manager.GetParkedCallsOfUser(L"bob").empty());
    Run(Operation::ResumePark, [&] {
        manager.ResumePark(base, domain, L"alice", ticket, {L"201", L"desktop", L""}, call);
    });
    // Resuming gives the call a new id, which replaces cti-1 in the manager. The hangup below has
    // to use this one.
    const std::wstring resumed = manager.GetCtiCallId();
    EXPECT_EQ(resumed, L"cti-2");
    const Statuses hungUp =
        Run(Operation::Hangup, [&] { manager.Hangup(base, domain, L"alice", ticket, resumed); });
    // Compares the whole result: a success has transfer code 0, HTTP status 200 and four empty
    // texts.
    EXPECT_EQ(hungUp.results.back(), (OperationResult{0, 200, L"", L"", L"", L""}));
}

// `send` receives base and domain as arguments because the cases are built before a fixture
// exists, and the lab's address is known only once its fixture runs.
struct RefusalCase {
    const char* name;
    Operation operation;
    std::function<void(CallControlManager&, const std::wstring& base, const std::wstring& domain)>
        send;
    int httpStatus;
    std::wstring code;
};

class CallControlRefusalTest : public CallControlManagerLabTest,
                               public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CallControlRefusalTest, TheRefusalIsReportedWithTheServersTexts) {
    // Needed by the MakeCall cases: with the initial "none" they would send nothing and Run would
    // see no Pending.
    manager.SetSelectedDeviceType(L"desktop");
    const Statuses seen =
        Run(GetParam().operation, [&] { GetParam().send(manager, base, domain); });
    const OperationResult& result = seen.results.back();
    EXPECT_EQ(result.httpStatus, GetParam().httpStatus);
    // The server did answer, so this is no transfer failure; the refusal shows in the HTTP status
    // and the code.
    EXPECT_EQ(result.transferCode, 0);
    EXPECT_EQ(result.code, GetParam().code);
    EXPECT_FALSE(result.description.empty());
    EXPECT_EQ(manager.GetCtiCallId(), L"");
}

// Both MakeCall refusals are a 403, so the code is what tells them apart. "forged" is a token the
// fixture did not register.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallControlRefusalTest,
    ::testing::Values(
        RefusalCase{"EmptyDestination", Operation::MakeCall,
                    [](CallControlManager& m, const std::wstring& b, const std::wstring& d) {
                        m.MakeCall(b, d, L"alice", L"CC", L"", {});
                    },
                    403, L"EMPTY_DESTINATION"},
        RefusalCase{"WrongTicket", Operation::MakeCall,
                    [](CallControlManager& m, const std::wstring& b, const std::wstring& d) {
                        m.MakeCall(b, d, L"alice", L"forged", L"bob", {});
                    },
                    403, L"INVALID_TICKET"},
        RefusalCase{"UnknownCall", Operation::Hangup,
                    [](CallControlManager& m, const std::wstring& b, const std::wstring& d) {
                        m.Hangup(b, d, L"alice", L"CC", L"cti-999");
                    },
                    404, L"UNKNOWN_CALL"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(CallControlManagerLabTest, ANewRequestDropsTheOnePendingOfItsKind) {
    const std::wstring call = Place(L"bob");
    Statuses seen;
    boost::signals2::scoped_connection followed =
        manager.ConnectStatus(Operation::Hangup, seen.Slot());
    // Run cannot be used for this pair, as it expects a single Pending. The two requests are
    // chosen to end differently, 404 for the unknown id and 200 for the real call, so the final
    // status shows whose reply was handled.
    manager.Hangup(base, domain, L"alice", ticket, L"cti-999");
    manager.Hangup(base, domain, L"alice", ticket, call);
    ASSERT_TRUE(Await([&seen] { return seen.Finished(); }));
    // Give a reply to the dropped request every chance to arrive.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    // Both requests signal Pending, but one completion follows; a reply to the first would have
    // added another 2.
    EXPECT_EQ(seen.statuses, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(seen.results.back().httpStatus, 200);
}

TEST_F(CallControlManagerLabTest, AnUnreachableServerIsATransferFailure) {
    const Statuses seen = Run(Operation::RegisteredDevices, [&] {
        manager.GetRegisteredDevices(L"https://127.0.0.1:9", domain, L"alice", ticket);
    });
    // Without an HTTP reply the status stays 0 and the transfer code carries the error. The
    // request still finishes with 2, so a caller waiting for the end is not left hanging.
    EXPECT_NE(seen.results.back().transferCode, 0);
    EXPECT_EQ(seen.results.back().httpStatus, 0);
    EXPECT_TRUE(manager.GetRegisteredDeviceList().empty());
}

}  // namespace
}  // namespace mdl::callcontrol
