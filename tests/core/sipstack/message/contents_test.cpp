// The body registry, lazy body reading, and the stack's own body types.
#include <gtest/gtest.h>

#include <sstream>

#include "sipstack/message/contentsfactory.h"
#include "sipstack/message/multipartrelatedcontents.h"
#include "sipstack/message/octetcontents.h"
#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/plaincontents.h"
#include "sipstack/message/sipfrag.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

// A body type of the kind the program registers: counts its reads, fails on "bad".
class CountingContents : public Contents {
public:
    CountingContents() : Contents(getStaticType()) {}
    CountingContents(const HeaderFieldValue& text, const Mime& type) : Contents(text, type) {}

    static const Mime& getStaticType() {
        static const Mime type("application", "x-counting");
        return type;
    }
    static bool Init() {
        static ContentsFactory<CountingContents> factory;
        return true;
    }

    std::unique_ptr<Contents> clone() const override {
        return std::make_unique<CountingContents>(*this);
    }
    const std::string& value() const {
        checkParsed();
        return mValue;
    }
    std::string& value() {
        markChanged();
        return mValue;
    }
    std::ostream& encodeParsed(std::ostream& out) const override { return out << "v=" << mValue; }
    void parse(ParseBuffer& pb) override {
        ++reads;
        if (pb.rest() == "bad") {
            pb.fail("bad body");
        }
        mValue = pb.rest();
    }

    static inline int reads = 0;

private:
    std::string mValue;
};

const bool kCountingRegistered = CountingContents::Init();

TEST(ContentsFactoryTest, RegistersEachTypeOnce) {
    ASSERT_TRUE(kCountingRegistered);
    const std::size_t before = ContentsFactoryBase::registeredCount();
    EXPECT_TRUE(CountingContents::Init());
    EXPECT_EQ(ContentsFactoryBase::registeredCount(), before);
    EXPECT_NE(ContentsFactoryBase::find(Mime("APPLICATION", "X-Counting")), nullptr);
}

TEST(ContentsFactoryTest, BuildsTheRegisteredTypeOrKeepsBytes) {
    EXPECT_NE(dynamic_cast<CountingContents*>(
                  Contents::createContents(CountingContents::getStaticType(), "x").get()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<PlainContents*>(Contents::createContents(Mime("text", "plain"), "x").get()),
        nullptr);
    const auto unknown = Contents::createContents(Mime("application", "unknownformat"), "<audio/>");
    ASSERT_NE(dynamic_cast<OctetContents*>(unknown.get()), nullptr);
    EXPECT_EQ(unknown->getType(), Mime("application", "unknownformat"));
    EXPECT_EQ(unknown->getBodyData(), "<audio/>");
}

TEST(LazyParserTest, ReadsOnceOnFirstAccess) {
    CountingContents::reads = 0;
    auto body = Contents::createContents(CountingContents::getStaticType(), "abc");
    const auto& counting = dynamic_cast<const CountingContents&>(*body);
    EXPECT_EQ(CountingContents::reads, 0);
    EXPECT_EQ(body->getBodyData(), "abc");
    EXPECT_EQ(CountingContents::reads, 0);
    EXPECT_EQ(counting.value(), "abc");
    EXPECT_EQ(counting.value(), "abc");
    EXPECT_EQ(CountingContents::reads, 1);
    EXPECT_FALSE(counting.isChanged());
    EXPECT_EQ(body->getBodyData(), "abc");
}

TEST(LazyParserTest, AFailedReadThrowsOnceAndIsRemembered) {
    CountingContents::reads = 0;
    auto body = Contents::createContents(CountingContents::getStaticType(), "bad");
    const auto& counting = dynamic_cast<const CountingContents&>(*body);
    EXPECT_THROW(counting.value(), ParseException);
    EXPECT_EQ(counting.value(), "");
    EXPECT_FALSE(counting.isWellFormed());
    EXPECT_EQ(CountingContents::reads, 1);
    EXPECT_EQ(body->getBodyData(), "bad");
}

TEST(LazyParserTest, ChangedAndBuiltBodiesEncodeTheirParsedForm) {
    auto body = Contents::createContents(CountingContents::getStaticType(), "abc");
    dynamic_cast<CountingContents&>(*body).value() += "d";
    EXPECT_EQ(body->getBodyData(), "v=abcd");
    CountingContents built;
    built.value() = "new";
    EXPECT_EQ(built.getBodyData(), "v=new");
}

TEST(MultipartTest, BuildsAndReadsBackRelatedParts) {
    MultipartRelatedContents related;
    related.getType().setQuoted(p_type, "application/rlmi+xml");
    auto first = std::make_unique<PlainContents>("<list/>", Mime("application", "rlmi+xml"));
    first->setPartHeader("Content-ID", "<a@example.com>");
    related.parts().push_back(std::move(first));
    related.parts().push_back(std::make_unique<PlainContents>("second\r\nline"));

    SipMessage msg;
    msg.header(h_RequestLine) = RequestLine(NOTIFY, Uri("sip:bob@biloxi.com"));
    msg.setContents(related);
    auto received = SipMessage::make(msg.encode());
    const auto* parsed = dynamic_cast<const MultipartRelatedContents*>(received->getContents());
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(parsed->parts().size(), 2u);
    EXPECT_EQ(parsed->parts()[0]->getPartHeader("Content-ID"), "<a@example.com>");
    EXPECT_EQ(parsed->parts()[0]->getBodyData(), "<list/>");
    EXPECT_EQ(parsed->parts()[1]->getBodyData(), "second\r\nline");
    EXPECT_EQ(received->header(h_ContentType).param(p_type), "application/rlmi+xml");
}

TEST(MultipartTest, RefusesBodiesItCannotSplit) {
    const std::pair<const char*, const char*> cases[] = {
        {"multipart/mixed", "--b\r\n\r\nno boundary parameter\r\n--b--\r\n"},
        {"multipart/mixed;boundary=b", "--b\r\n\r\nnever closed\r\n"},
        {"multipart/mixed;boundary=b", "--b\r\nno colon here\r\n\r\nx\r\n--b--\r\n"},
    };
    for (const auto& [type, body] : cases) {
        const auto contents = Contents::createContents(Mime(type), body);
        EXPECT_FALSE(contents->isWellFormed()) << body;
    }
}

TEST(SipFragTest, ReadsAStatusLineFragment) {
    const auto body = Contents::createContents(SipFrag::getStaticType(), "SIP/2.0 180 Ringing\r\n");
    const auto& frag = dynamic_cast<const SipFrag&>(*body);
    EXPECT_EQ(frag.message().header(h_StatusLine).statusCode(), 180);

    SipFrag built;
    built.message().header(h_StatusLine).statusCode() = 200;
    built.message().header(h_StatusLine).reason() = "OK";
    EXPECT_EQ(built.getBodyData(), "SIP/2.0 200 OK\r\n");
}

TEST(SipFragTest, ReadsHeadersWithoutAStartLine) {
    const auto body = Contents::createContents(SipFrag::getStaticType(),
                                               "From: <sip:a@b>;tag=1\r\nCall-ID: x\r\n");
    const auto& frag = dynamic_cast<const SipFrag&>(*body);
    EXPECT_FALSE(frag.message().isRequest());
    EXPECT_EQ(frag.message().header(h_From).param(p_tag), "1");
}

}  // namespace
}  // namespace sip
