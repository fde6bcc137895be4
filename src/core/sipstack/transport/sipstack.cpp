#include "sipstack/transport/sipstack.h"

#include <algorithm>
#include <array>
#include <climits>
#include <span>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dns/dnsresult.h"
#include "sipstack/message/baseexception.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/headerfield.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/uri.h"
#include "sipstack/message/via.h"
#include "sipstack/transport/connectionterminated.h"
#include "sipstack/transport/fdpollgrp.h"
#include "sipstack/transport/keepalivepong.h"
#include "sipstack/transport/postable.h"
#include "sipstack/transport/receivedmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/stackloop.h"
#include "sipstack/transport/tcpbasetransport.h"

namespace sip {
namespace {

orlisk::LogChannel g_sipStackChannel(L"resiprocate");

std::string TransportName(TransportType type, IpVersion version) {
    return std::string(toString(type)) + (version == IpVersion::V4 ? " IPv4" : " IPv6");
}

std::string HostText(const std::string& address) {
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// RFC 3261 18.1.1: the top Via names the transport and the address the request leaves from.
void CompleteVia(Via& via, const Tuple& local) {
    via.transport() = toString(local.transport);
    via.sentHost() = HostText(local.address);
    via.sentPort() = local.port;
}

// A Contact left without a host is this agent over the connection the message takes: in
// requests, and in the 1xx-2xx with which an invite session opens its dialog.
bool LacksHost(const NameAddr& contact) {
    return !contact.isAllContacts() && contact.uri().host().empty();
}

void CompleteContact(NameAddr& contact, const Tuple& local) {
    contact.uri().host() = HostText(local.address);
    contact.uri().port() = local.port;
    // A sip: URI without a transport means UDP (RFC 3261 19.1.4): a peer that reaches this
    // Contact, such as a registrar forwarding to the binding, must know the stream transport.
    if (local.transport == TransportType::TCP) {
        contact.uri().param(p_transport) = "tcp";
    } else if (local.transport == TransportType::TLS && contact.uri().scheme() != "sips") {
        contact.uri().param(p_transport) = "tls";
    }
}

// The bytes of `message` as sent over a connection whose local end is `local`: a request's
// first Via without a host and every Contact without one are written completed, from copies of
// those headers.
MessageEncoder EncoderFor(std::shared_ptr<const SipMessage> shared) {
    return [shared](const Tuple& local) {
        const SipMessage& message = *shared;
        std::string out;
        ParsedValuesOf<Via> vias;
        ParsedValuesOf<NameAddr> contacts;
        std::array<SipMessage::Substitute, 2> substitutes{};
        std::size_t substituted = 0;
        if (!local.address.empty()) {
            if (message.isRequest() && message.exists(h_Vias) &&
                message.header(h_Vias).front().sentHost().empty()) {
                vias.values = message.header(h_Vias);
                CompleteVia(vias.values.front(), local);
                substitutes[substituted++] = {HeaderType::Via, &vias};
            }
            if (message.exists(h_Contacts) &&
                std::ranges::any_of(message.header(h_Contacts), LacksHost)) {
                contacts.values = message.header(h_Contacts);
                for (NameAddr& contact : contacts.values) {
                    if (LacksHost(contact)) {
                        CompleteContact(contact, local);
                    }
                }
                substitutes[substituted++] = {HeaderType::Contact, &contacts};
            }
        }
        message.encode(out, std::span(substitutes.data(), substituted));
        return out;
    };
}

}  // namespace

SipStack::SipStack(std::unique_ptr<Security> security, Options options)
    : mSecurity(std::move(security)),
      mOptions(std::move(options)),
      mPollGrp(std::make_unique<FdPollGrp>()),
      mLoop(std::make_unique<StackLoop>(mPollGrp->io())),
      mDns(std::make_unique<DnsStub>(mPollGrp->io(), mOptions.dns)) {}

SipStack::~SipStack() { shutdown(); }

TcpBaseTransport* SipStack::addTransport(TransportType type, int port, IpVersion version,
                                         unsigned flags) {
    if (port <= 0 || port > 65535) {
        throw BaseException("transport port out of range: " + std::to_string(port));
    }
    if ((flags & kNoBind) == 0) {
        throw BaseException("listening transports are not supported");
    }
    for (const auto& transport : mTransports) {
        if (transport->transport() == type && transport->ipVersion() == version) {
            throw BaseException(TransportName(type, version) + " transport already added");
        }
    }
    TcpBaseTransport::Events events;
    events.received = [this](std::unique_ptr<SipMessage> message, const Tuple& source) {
        deliver(std::make_unique<ReceivedMessage>(std::move(message), source));
    };
    events.pong = [this](const Tuple& flow) { deliver(std::make_unique<KeepAlivePong>(flow)); };
    events.terminated = [this](const Tuple& flow, const std::string& reason) {
        notifyTerminated(flow, reason);
    };
    mTransports.push_back(std::make_unique<TcpBaseTransport>(
        mPollGrp->io(), type, version, static_cast<std::uint16_t>(port), mSecurity.get(),
        mOptions.limits, std::move(events)));
    return mTransports.back().get();
}

void SipStack::setMessageSink(Postable* sink) {
    std::lock_guard lock(mListenersMutex);
    mSink = sink;
}

void SipStack::registerForConnectionTermination(Postable* listener) {
    std::lock_guard lock(mListenersMutex);
    mTerminationListeners.push_back(listener);
}

void SipStack::unregisterForConnectionTermination(Postable* listener) {
    std::lock_guard lock(mListenersMutex);
    std::erase(mTerminationListeners, listener);
}

void SipStack::postToStack(std::function<void()> work) {
    if (mShutdown.load()) {
        ORLISK_LOG(g_sipStackChannel, orlisk::sev::warning) << "SipStack: shut down, work dropped";
        return;
    }
    boost::asio::post(mPollGrp->io(), std::move(work));
}

void SipStack::send(std::shared_ptr<const SipMessage> message, const Tuple& destination,
                    SendCallback done) {
    MessageEncoder encode = EncoderFor(std::move(message));
    // On the stack thread a hand-over would only cost another turn of the loop before the
    // write: a provisional answer sent while its request is being handled leaves at once.
    if (mLoop->IsLoopThread() && !mShutdown.load()) {
        sendNow(encode, destination, std::move(done));
        return;
    }
    postToStack([this, encode = std::move(encode), destination, done = std::move(done)] {
        sendNow(encode, destination, done);
    });
}

void SipStack::sendNow(const MessageEncoder& encode, const Tuple& destination, SendCallback done) {
    TcpBaseTransport* transport = findTransport(destination);
    if (transport == nullptr) {
        // Never inside send(): its caller may not be ready for the answer yet.
        if (done) {
            boost::asio::post(mPollGrp->io(), [destination, done = std::move(done)] {
                done(destination,
                     "no " + TransportName(destination.transport, destination.ipVersion()) +
                         " transport");
            });
        }
        return;
    }
    transport->send(destination, encode, std::move(done));
}

void SipStack::sendTo(std::shared_ptr<const SipMessage> message, const Uri& target,
                      SendCallback done) {
    postToStack([this, encode = EncoderFor(std::move(message)), target, done = std::move(done)] {
        DnsResult::lookup(*mDns, target, [this, encode, done](DnsResult result) {
            auto targets = std::make_shared<DnsResult>(std::move(result));
            sendToNext(encode, targets, targets->error(), done);
        });
    });
}

void SipStack::sendToNext(MessageEncoder encode, std::shared_ptr<DnsResult> targets,
                          std::string lastError, SendCallback done) {
    if (!targets->available()) {
        if (done) {
            done(Tuple{}, lastError.empty() ? std::string("no target") : lastError);
        }
        return;
    }
    const Tuple target = targets->next();
    sendNow(encode, target,
            [this, encode, targets, target, done](const Tuple& flow, const std::string& error) {
                if (error.empty()) {
                    if (done) {
                        done(flow, {});
                    }
                    return;
                }
                if (target.transport == TransportType::TLS) {
                    targets->dropTargetsWeakerThanTls();
                }
                ORLISK_LOG(g_sipStackChannel, orlisk::sev::info)
                    << "SipStack: " << target.toString() << " failed (" << error << ")"
                    << (targets->available() ? ", trying the next target" : "");
                sendToNext(encode, targets, target.toString() + ": " + error, done);
            });
}

void SipStack::sendKeepAlive(const Tuple& flow, bool expectPong) {
    postToStack([this, flow, expectPong] {
        if (TcpBaseTransport* transport = findTransport(flow)) {
            transport->ping(flow.flowKey, expectPong);
        }
    });
}

void SipStack::terminateFlow(const Tuple& flow) {
    postToStack([this, flow] {
        if (TcpBaseTransport* transport = findTransport(flow)) {
            transport->terminateFlow(flow.flowKey);
        }
    });
}

TcpBaseTransport* SipStack::findTransport(const Tuple& destination) const {
    for (const auto& transport : mTransports) {
        if (transport->transport() == destination.transport &&
            transport->ipVersion() == destination.ipVersion()) {
            return transport.get();
        }
    }
    return nullptr;
}

void SipStack::deliver(std::unique_ptr<Message> message) {
    std::lock_guard lock(mListenersMutex);
    if (mSink == nullptr) {
        ORLISK_LOG(g_sipStackChannel, orlisk::sev::warning)
            << "SipStack: nobody takes " << message->brief();
        return;
    }
    mSink->post(std::move(message));
}

void SipStack::notifyTerminated(const Tuple& flow, const std::string& reason) {
    std::lock_guard lock(mListenersMutex);
    for (Postable* listener : mTerminationListeners) {
        listener->post(std::make_unique<ConnectionTerminated>(flow, reason));
    }
}

unsigned SipStack::getTimeTillNextProcessMS() const {
    const auto left = mLoop->timeTillNext();
    return left.count() >= static_cast<long long>(UINT_MAX) ? UINT_MAX
                                                            : static_cast<unsigned>(left.count());
}

void SipStack::processTimers() { mLoop->processTimers(); }

void SipStack::reloadTrust() {
    if (mSecurity) mSecurity->reloadTrust();
}

void SipStack::shutdown() {
    mShutdown.store(true);
    for (const auto& transport : mTransports) {
        transport->getConnectionManager().closeAll("stack shut down");
    }
}

}  // namespace sip
