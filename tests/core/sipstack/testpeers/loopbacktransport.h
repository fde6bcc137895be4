#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/itransactionuser.h"
#include "sipstack/transaction/itransportlayer.h"
#include "sipstack/transport/flowkey.h"

namespace sipstacktest {

// The transports as the transaction layer sees them, in process: every message sent is encoded
// to text and kept, with its target, for the test to read.
class LoopbackTransport : public sip::ITransportLayer {
public:
    struct Sent {
        std::string text;
        sip::SendTarget target;
        std::string transactionId;
        std::unique_ptr<sip::SipMessage> parsed() const { return sip::SipMessage::make(text); }
    };

    // Completes the top Via and empty Contact hosts with this side's address, as a real
    // transport does with the connection's local address.
    void send(std::shared_ptr<const sip::SipMessage> message, const sip::SendTarget& target,
              const std::string& transactionId) override {
        sip::SipMessage completed(*message);
        if (completed.isRequest() && completed.header(sip::h_Vias).front().sentHost().empty()) {
            completed.header(sip::h_Vias).front().sentHost() = "client.invalid";
            completed.header(sip::h_Vias).front().sentPort() = 5060;
        }
        if (completed.exists(sip::h_Contacts)) {
            for (sip::NameAddr& contact : completed.header(sip::h_Contacts)) {
                if (contact.uri().host().empty()) {
                    contact.uri().host() = "client.invalid";
                    contact.uri().port() = 5060;
                }
            }
        }
        sent.push_back(Sent{completed.encode(), target, transactionId});
    }

    // The oldest message not yet taken; fails the test when there is none.
    Sent take() {
        if (sent.empty()) {
            ADD_FAILURE() << "nothing was sent";
            return {};
        }
        Sent first = std::move(sent.front());
        sent.pop_front();
        return first;
    }

    std::deque<Sent> sent;
};

// A transaction user that keeps what it is given.
class RecordingUser : public sip::ITransactionUser {
public:
    void onReceivedRequest(std::unique_ptr<sip::SipMessage> request, sip::FlowKey flow) override {
        requests.emplace_back(std::move(request), flow);
    }
    void onReceivedResponse(std::unique_ptr<sip::SipMessage> response, sip::FlowKey flow) override {
        responses.emplace_back(std::move(response), flow);
    }
    void onCancelled(std::unique_ptr<sip::SipMessage> cancel, sip::FlowKey flow) override {
        cancelled.emplace_back(std::move(cancel), flow);
    }
    void onConnectionTerminated(sip::FlowKey flow) override { closed.push_back(flow); }

    std::vector<std::pair<std::unique_ptr<sip::SipMessage>, sip::FlowKey>> requests;
    std::vector<std::pair<std::unique_ptr<sip::SipMessage>, sip::FlowKey>> cancelled;
    std::vector<std::pair<std::unique_ptr<sip::SipMessage>, sip::FlowKey>> responses;
    std::vector<sip::FlowKey> closed;
};

}  // namespace sipstacktest
