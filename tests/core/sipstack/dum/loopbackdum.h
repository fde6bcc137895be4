#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "loopbacktransport.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace sipstacktest {

// One usage manager over the transaction layer and a loopback transport, under virtual time:
// the test plays the peer with raw SIP text over one flow and reads what this agent sent. The
// invite-session fixtures of the stack and of the call-session layer build on it.
class LoopbackDum {
public:
    static constexpr sip::FlowKey kFlow = 3;

    // What the test's objects posted on their way out (a session kept alive until its report is
    // over) runs while the usage manager its handles point into still exists.
    ~LoopbackDum() { pump(); }

    // Runs the usage manager's queue, then the loop's due work.
    void pump() {
        while (dum.process()) {
        }
        loop.RunPending();
    }
    void receive(const std::string& text) {
        controller.receive(sip::SipMessage::make(text), kFlow);
        pump();
    }
    void advance(std::chrono::milliseconds duration) {
        loop.AdvanceBy(duration);
        pump();
    }
    std::unique_ptr<sip::SipMessage> take() { return transport.take().parsed(); }
    // The methods and codes sent since the last call, in order ("ACK", "200 INVITE").
    std::vector<std::string> sentSummary() {
        std::vector<std::string> out;
        while (!transport.sent.empty()) {
            auto message = take();
            out.push_back(message->isRequest()
                              ? message->methodStr()
                              : std::to_string(message->header(sip::h_StatusLine).statusCode()) +
                                    " " + message->methodStr());
        }
        return out;
    }

    testsupport::VirtualEventLoop loop;
    LoopbackTransport transport;
    sip::DialogUsageManager dum{controller};
    sip::TransactionController controller{transport, dum};
};

}  // namespace sipstacktest
