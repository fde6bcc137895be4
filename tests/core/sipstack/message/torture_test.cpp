// RFC 4475 torture messages: each is parsed as a datagram and classified the way a user agent
// server treats it.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "sipstack/message/contents.h"
#include "sipstack/message/multipartmixedcontents.h"
#include "sipstack/message/octetcontents.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/urltext.h"
#include "testmessages.h"

namespace sip {
namespace {

enum class Outcome {
    Accepted,   // parses and passes validate(): processed (later layers may still refuse it)
    Answer400,  // parses, but validate() finds a fault: answered 400
    Rejected,   // make() throws: framing or start line is broken, dropped or answered 400
};

struct TortureCase {
    const char* file;
    Outcome outcome;
    const char* why = "";  // part of the ParseException's text
};

void PrintTo(const TortureCase& c, std::ostream* os) { *os << c.file; }

class TortureTest : public ::testing::TestWithParam<TortureCase> {};

std::pair<Outcome, std::string> Classify(const std::string& bytes) {
    std::unique_ptr<SipMessage> msg;
    try {
        msg = SipMessage::make(bytes);
    } catch (const ParseException& e) {
        return {Outcome::Rejected, e.what()};
    }
    try {
        msg->validate();
    } catch (const ParseException& e) {
        return {Outcome::Answer400, e.what()};
    }
    return {Outcome::Accepted, ""};
}

TEST_P(TortureTest, IsHandledAsTheRfcSays) {
    const std::string bytes = sipstacktest::ReadTestFile(std::string("rfc4475/") + GetParam().file);
    const auto [outcome, why] = Classify(bytes);
    EXPECT_EQ(outcome, GetParam().outcome) << why;
    EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

// Section 3.1.1 (valid), 3.1.2 (invalid), 3.2 and 3.3 (semantics for later layers), 3.4.
const TortureCase kTortureCases[] = {
    TortureCase{"wsinv.dat", Outcome::Accepted}, TortureCase{"intmeth.dat", Outcome::Accepted},
    TortureCase{"esc01.dat", Outcome::Accepted}, TortureCase{"escnull.dat", Outcome::Accepted},
    TortureCase{"esc02.dat", Outcome::Accepted}, TortureCase{"lwsdisp.dat", Outcome::Accepted},
    TortureCase{"longreq.dat", Outcome::Accepted}, TortureCase{"dblreq.dat", Outcome::Accepted},
    TortureCase{"semiuri.dat", Outcome::Accepted}, TortureCase{"transports.dat", Outcome::Accepted},
    TortureCase{"mpart01.dat", Outcome::Accepted}, TortureCase{"unreason.dat", Outcome::Accepted},
    TortureCase{"noreason.dat", Outcome::Accepted},
    TortureCase{"badinv01.dat", Outcome::Answer400, "Via header (Via): expected parameter name"},
    TortureCase{"clerr.dat", Outcome::Rejected, "body shorter than Content-Length"},
    TortureCase{"ncl.dat", Outcome::Rejected, "Content-Length"},
    TortureCase{"scalar02.dat", Outcome::Answer400, "sequence number out of range"},
    TortureCase{"scalarlg.dat", Outcome::Answer400, "sequence number out of range"},
    TortureCase{"quotbal.dat", Outcome::Answer400, "unterminated quoted string"},
    TortureCase{"ltgtruri.dat", Outcome::Rejected, "expected URI scheme"},
    TortureCase{"lwsruri.dat", Outcome::Rejected, "expected parameter name"},
    TortureCase{"lwsstart.dat", Outcome::Rejected, "expected Request-URI"},
    TortureCase{"trws.dat", Outcome::Rejected, "unsupported SIP version"},
    TortureCase{"escruri.dat", Outcome::Answer400, "headers in Request-URI"},
    // A bad Date matters only to elements that use it (3.1.2.12); see DateIsCheckedOnRead.
    TortureCase{"baddate.dat", Outcome::Accepted},
    TortureCase{"regbadct.dat", Outcome::Answer400, "URI with headers must be enclosed in <>"},
    TortureCase{"badaspec.dat", Outcome::Answer400, "expected URI scheme"},
    // The archive's copy ends without the empty line after the headers.
    TortureCase{"baddn.dat", Outcome::Rejected, "no empty line after the headers"},
    TortureCase{"badvers.dat", Outcome::Rejected, "unsupported SIP version"},
    TortureCase{"mismatch01.dat", Outcome::Answer400, "CSeq method does not match"},
    TortureCase{"mismatch02.dat", Outcome::Answer400, "CSeq method does not match"},
    TortureCase{"bigcode.dat", Outcome::Rejected, "status code out of range"},
    TortureCase{"badbranch.dat", Outcome::Accepted},
    // 3.3: well formed; the user agent layer answers 400, 416, 420 or 415 on semantics.
    TortureCase{"insuf.dat", Outcome::Answer400, "missing To"},
    TortureCase{"unkscm.dat", Outcome::Accepted}, TortureCase{"novelsc.dat", Outcome::Accepted},
    TortureCase{"unksm2.dat", Outcome::Accepted}, TortureCase{"bext01.dat", Outcome::Accepted},
    TortureCase{"invut.dat", Outcome::Accepted}, TortureCase{"regaut01.dat", Outcome::Accepted},
    TortureCase{"multi01.dat", Outcome::Answer400, "more than one value"},
    TortureCase{"mcl01.dat", Outcome::Rejected, "Content-Length: more than one value"},
    TortureCase{"bcast.dat", Outcome::Accepted}, TortureCase{"zeromf.dat", Outcome::Accepted},
    TortureCase{"cparam01.dat", Outcome::Accepted}, TortureCase{"cparam02.dat", Outcome::Accepted},
    TortureCase{"regescrt.dat", Outcome::Accepted}, TortureCase{"sdp01.dat", Outcome::Accepted},
    TortureCase{"inv2543.dat", Outcome::Accepted}};

INSTANTIATE_TEST_SUITE_P(Rfc4475, TortureTest, ::testing::ValuesIn(kTortureCases),
                         [](const ::testing::TestParamInfo<TortureCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace sip

namespace sip {
namespace {

// The torture messages processed as they are.
std::vector<const char*> AcceptedFiles() {
    std::vector<const char*> files;
    for (const TortureCase& c : kTortureCases) {
        if (c.outcome == Outcome::Accepted) files.push_back(c.file);
    }
    return files;
}

// Reads every typed header the stack uses, so that encoding writes them from parsed values.
void ReadAll(SipMessage& msg) {
    msg.validate();
    std::ignore = msg.header(h_Routes);
    std::ignore = msg.header(h_Supporteds);
    std::ignore = msg.header(h_Accepts);
}

TEST(TortureRoundTrip, AcceptedMessagesReencodeToTheSameValues) {
    for (const char* file : AcceptedFiles()) {
        SCOPED_TRACE(file);
        auto first = SipMessage::make(sipstacktest::ReadTestFile(std::string("rfc4475/") + file));
        ReadAll(*first);
        const std::string encoded = first->encode();
        auto second = SipMessage::make(encoded);
        ASSERT_NO_THROW(ReadAll(*second)) << encoded;
        EXPECT_EQ(second->encode(), encoded);
        EXPECT_EQ(second->isRequest(), first->isRequest());
        EXPECT_EQ(second->header(h_To).uri(), first->header(h_To).uri());
        EXPECT_EQ(second->header(h_From).param(p_tag), first->header(h_From).param(p_tag));
        EXPECT_EQ(second->header(h_CallId).value(), first->header(h_CallId).value());
        EXPECT_EQ(second->header(h_CSeq).sequence(), first->header(h_CSeq).sequence());
        EXPECT_EQ(second->header(h_Vias).size(), first->header(h_Vias).size());
        EXPECT_EQ(second->header(h_Vias).front().param(p_branch),
                  first->header(h_Vias).front().param(p_branch));
        EXPECT_EQ(second->header(h_Contacts).size(), first->header(h_Contacts).size());
        EXPECT_EQ(second->getBody(), first->getBody());
    }
}

// Every prefix of every accepted message: parsing, validating, reading the body and encoding
// may fail with the stack's exceptions, never otherwise (run under the sanitizers too).
TEST(TortureTruncation, EveryPrefixFailsCleanly) {
    for (const char* file : AcceptedFiles()) {
        SCOPED_TRACE(file);
        const std::string bytes = sipstacktest::ReadTestFile(std::string("rfc4475/") + file);
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            try {
                auto msg = SipMessage::make(std::string_view(bytes).substr(0, length));
                ReadAll(*msg);
                if (Contents* contents = msg->getContents()) {
                    std::ignore = contents->isWellFormed();
                }
                std::ignore = msg->encode();
            } catch (const BaseException&) {
            }
        }
    }
}

}  // namespace
}  // namespace sip

namespace sip {
namespace {

std::unique_ptr<SipMessage> Torture(const char* file) {
    return SipMessage::make(sipstacktest::ReadTestFile(std::string("rfc4475/") + file));
}

// What the user agent layer needs to answer the accepted messages as RFC 4475 says.
TEST(TortureSemantics, TheMessageLayerShowsWhatLaterLayersDecideOn) {
    // 3.3.3, 3.3.5: non-SIP Request-URI schemes are answered 416.
    EXPECT_FALSE(Torture("unkscm.dat")->header(h_RequestLine).uri().isSip());
    EXPECT_EQ(Torture("novelsc.dat")->header(h_RequestLine).uri().scheme(), "soap.beep");
    // 3.3.6: unknown schemes in To, From and Contact are kept.
    const auto unksm2 = Torture("unksm2.dat");
    EXPECT_EQ(unksm2->header(h_To).uri().scheme(), "isbn");
    EXPECT_EQ(unksm2->header(h_Contacts).front().uri().opaque(), "John_Smith");
    // 3.3.7: unknown Require option tags are answered 420.
    EXPECT_EQ(Torture("bext01.dat")->header(h_Requires).front().value(), "nothingSupportsThis");
    // 3.3.8: a body type nobody registered is kept as bytes and answered 415.
    const auto invut = Torture("invut.dat");
    EXPECT_NE(dynamic_cast<OctetContents*>(invut->getContents()), nullptr);
    EXPECT_EQ(invut->getContents()->getType(), Mime("application", "unknownformat"));
    // 3.3.12: Max-Forwards 0 on OPTIONS addressed to us is still answered.
    EXPECT_EQ(Torture("zeromf.dat")->header(h_MaxForwards).value(), 0u);
    // 3.1.1.3, 3.1.1.4: escapes compare unescaped; %00 is a legal user character.
    EXPECT_EQ(urltext::Unescape(Torture("esc01.dat")->header(h_RequestLine).uri().user()),
              "sips:user@example.com");
    EXPECT_EQ(urltext::Unescape(Torture("escnull.dat")->header(h_To).uri().user()),
              std::string("null-\0-null", 11));
    // 3.1.2.12: the bad Date fails only when read.
    EXPECT_THROW(std::as_const(*Torture("baddate.dat")).header(h_Date), ParseException);
    // 3.1.1.11: the multipart body splits into a text part and a binary part.
    const auto mpart = Torture("mpart01.dat");
    const auto* multipart = dynamic_cast<const MultipartMixedContents*>(mpart->getContents());
    ASSERT_NE(multipart, nullptr);
    ASSERT_EQ(multipart->parts().size(), 2u);
    EXPECT_EQ(multipart->parts()[0]->getBodyData(), "Hello");
    EXPECT_EQ(multipart->parts()[1]->getType(), Mime("application", "octet-stream"));
    // 3.1.1.13: only the first message of the datagram counts.
    EXPECT_EQ(Torture("dblreq.dat")->method(), REGISTER);
    // 3.1.1.1: folded, oddly spaced values read normally.
    const auto wsinv = Torture("wsinv.dat");
    EXPECT_EQ(wsinv->header(h_Vias).size(), 3u);
    EXPECT_EQ(wsinv->header(h_Vias)[1].param(p_branch), "z9hG4bK9ikj8");
    EXPECT_EQ(wsinv->header(h_Contacts).front().param(p_q), "0.33");
    EXPECT_EQ(wsinv->header(h_From).displayName(), "J Rosenberg \\\"");
    EXPECT_EQ(wsinv->header(h_MaxForwards).value(), 68u);
}

}  // namespace
}  // namespace sip
