// Fuzz entry point for the SIP message layer: every way received bytes reach a parser. The only
// acceptable failure is the stack's own exception.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "sipstack/message/multipartmixedcontents.h"
#include "sipstack/message/sipfrag.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/transport/streamframer.h"

namespace {

template <class Fn>
void Guarded(Fn&& fn) {
    try {
        fn();
    } catch (const sip::BaseException&) {
    }
}

void ReadBody(const sip::Contents& contents) {
    if (const auto* sdp = dynamic_cast<const sip::SdpContents*>(&contents)) {
        for (const auto& medium : sdp->session().media()) {
            std::ignore = medium.codecs();
            std::ignore = medium.cryptos();
        }
    } else if (const auto* multipart =
                   dynamic_cast<const sip::MultipartMixedContents*>(&contents)) {
        for (const auto& part : multipart->parts()) {
            Guarded([&part] { ReadBody(*part); });
        }
    } else if (const auto* frag = dynamic_cast<const sip::SipFrag*>(&contents)) {
        std::ignore = frag->message().headerTexts();
    }
}

void ReadMessage(sip::SipMessage& msg) {
    Guarded([&msg] { msg.validate(); });
    Guarded([&msg] { std::ignore = msg.header(sip::h_Routes); });
    Guarded([&msg] {
        std::ignore = msg.header(sip::h_ReferTo).uri().embedded().header(sip::h_Replaces);
    });
    Guarded([&msg] { std::ignore = msg.header(sip::h_WWWAuthenticates); });
    Guarded([&msg] { std::ignore = msg.header(sip::h_Date); });
    Guarded([&msg] {
        if (const sip::Contents* contents = msg.getContents()) {
            ReadBody(*contents);
        }
    });
    std::ignore = msg.encode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Guarded([bytes] {
        auto msg = sip::SipMessage::make(bytes);
        ReadMessage(*msg);
    });
    Guarded([bytes] {
        sip::StreamFramer framer;
        framer.add(bytes);
        while (auto frame = framer.next()) {
            if (frame->message) {
                ReadMessage(*frame->message);
            }
        }
    });
    Guarded([bytes] { std::ignore = sip::NameAddr(bytes); });
    Guarded([bytes] { std::ignore = sip::Uri(bytes).embedded().headerTexts(); });
    return 0;
}
