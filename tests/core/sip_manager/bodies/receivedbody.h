#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sipstack/message/contents.h"
#include "sipstack/message/headerfieldvalue.h"
#include "sipstack/message/sipmessage.h"
#include "xml/parseexception.h"

namespace mdl::testing {

// A NOTIFY as the stack receives it, carrying `body` with the Content-Type `type`.
inline std::unique_ptr<sip::SipMessage> ReceivedNotify(std::string_view type,
                                                       std::string_view body) {
    std::string text =
        "NOTIFY sip:alice@192.0.2.4:5061;transport=tls SIP/2.0\r\n"
        "Via: SIP/2.0/TLS 192.0.2.1:5061;branch=z9hG4bK776asdhds\r\n"
        "Max-Forwards: 70\r\n"
        "To: <sip:alice@example.com>;tag=1928301774\r\n"
        "From: <sip:alice@example.com>;tag=a6c85cf\r\n"
        "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
        "CSeq: 314159 NOTIFY\r\n"
        "Event: presence\r\n"
        "Subscription-State: active;expires=3600\r\n"
        "Content-Type: ";
    text += type;
    text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text += body;
    return sip::SipMessage::make(text);
}

// The body of a received message as the registry built it for its Content-Type, unread until
// first access; the message stays alive with it.
template <class T>
struct ReceivedBody {
    std::unique_ptr<sip::SipMessage> message;
    T* body = nullptr;

    T* operator->() const { return body; }
    T& operator*() const { return *body; }
};

template <class T>
ReceivedBody<T> Received(std::string_view type, std::string_view body) {
    ReceivedBody<T> received{ReceivedNotify(type, body)};
    received.body = dynamic_cast<T*>(received.message->getContents());
    // gtest reports an exception escaping a test as its failure.
    if (!received.body) throw std::runtime_error("no body of the expected type");
    return received;
}

// A body of type T over `text` as the stack makes one for a received message: unread until first
// access.
template <class T>
T Unread(std::string_view text) {
    return T(sip::HeaderFieldValue(text), T::GetStaticType());
}

// A broken document: reading its version throws XMLSAX::ParseException (with `error` as its text
// when one is given), and `after` reads the body again without a throw.
template <class T, class After>
void ExpectVersionRefused(std::string_view text, const char* error, After after) {
    auto body = Unread<T>(text);
    try {
        body.GetVersion();
        ADD_FAILURE() << "read without error";
    } catch (const XMLSAX::ParseException& e) {
        if (error) {
            EXPECT_STREQ(e.what(), error);
        }
    }
    EXPECT_NO_THROW(after(body));
}

// What the stack sends for a body the program built or changed.
inline std::string Encoded(const sip::Contents& contents) {
    std::ostringstream out;
    contents.encode(out);
    return out.str();
}

}  // namespace mdl::testing
