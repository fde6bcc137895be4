// Every body type of the program is registered by its MIME type, is built from a received
// message, and survives every truncation of a document of its kind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/sip_manager/bodies/receivedbody.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/bodies/dialoginfocontents.h"
#include "sip_manager/bodies/dispositionnotificationcontents.h"
#include "sip_manager/bodies/iscomposingcontents.h"
#include "sip_manager/bodies/mwicontents.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/bodies/queuecontents.h"
#include "sip_manager/bodies/resourcelistcontents.h"
#include "sip_manager/bodies/searchfiltercontents.h"
#include "sipstack/message/contentsfactorybase.h"

namespace mdl {
namespace {

struct BodyType {
    const char* mime;
    // True when `contents` is of the type; reading it through an accessor.
    std::function<bool(sip::Contents&)> read;
    std::string sample;
};

template <class T>
std::function<bool(sip::Contents&)> Reader(std::function<void(T&)> access) {
    return [access](sip::Contents& contents) {
        T* body = dynamic_cast<T*>(&contents);
        if (body) access(*body);
        return body != nullptr;
    };
}

const BodyType kTypes[] = {
    {"application/pidf+xml", Reader<PidfContents>([](PidfContents& b) { b.GetData(); }),
     "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
     "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" entity=\"sip:a@example.com\">"
     "<tuple id=\"t\"><status><basic>open</basic></status><contact>sip:a@pc.example.com</contact>"
     "</tuple><dm:person id=\"p\"><dm:note>hi &amp; bye</dm:note></dm:person></presence>"},
    {"application/conference-info+xml",
     Reader<AdHocConfEvent>([](AdHocConfEvent& b) { b.GetUsers(); }),
     "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" entity=\"sip:c@e.com\" "
     "version=\"1\"><users><user entity=\"sip:b@e.com\"><endpoint entity=\"sip:b@p.e.com\">"
     "<status>connected</status></endpoint></user></users></conference-info>"},
    {"application/im-iscomposing+xml",
     Reader<IsComposingContents>([](IsComposingContents& b) { b.GetRefresh(); }),
     "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\"><state>active</state>"
     "<refresh>90</refresh></isComposing>"},
    {"message/imdn+xml",
     Reader<DispositionNotificationContents>(
         [](DispositionNotificationContents& b) { b.GetMessageId(); }),
     "<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>x</message-id>"
     "<delivery-notification><status><delivered/></status></delivery-notification></imdn>"},
    {"application/dialog-info+xml",
     Reader<DialogInfoContents>([](DialogInfoContents& b) { b.GetVersion(); }),
     "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"1\" state=\"full\" "
     "entity=\"sip:a@e.com\"><dialog id=\"d\"><state code=\"1\">early</state><duration>5"
     "</duration><local><identity>sip:a@e.com</identity><target uri=\"sip:a@p.e.com\">"
     "<param pname=\"x\" pval=\"y\"/></target></local></dialog><h:history "
     "xmlns:h=\"http://www.orlisk.com/dialog-info\" ref=\"d\"><h:parked>sip:p@e.com</h:parked>"
     "</h:history></dialog-info>"},
    {"application/rlmi+xml",
     Reader<ResourceListContents>([](ResourceListContents& b) { b.GetResources(); }),
     "<list xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"sip:l@e.com\" version=\"1\" "
     "fullState=\"true\"><resource uri=\"sip:b@e.com\"><name>B</name><instance id=\"i\" "
     "state=\"active\" cid=\"c@e\"/></resource></list>"},
    {"application/searchfilter+xml",
     Reader<SearchFilterContents>([](SearchFilterContents& b) { b.getBodyData(); }),
     "<search query=\"x\"/>"},
    {"application/simple-message-summary",
     Reader<MwiContents>([](MwiContents& b) { b.MessagesWaiting(); }),
     "Messages-Waiting: yes\r\nMessage-Account: sip:v@e.com\r\nVoice-Message: 1/2 (0/1)\r\n"
     "\r\nSubject: x\r\n"},
    {"application/orlisk-queue-statistics+xml",
     Reader<QueueContents>([](QueueContents& b) { b.GetQueues(); }),
     "<queues timestamp=\"t\"><queue id=\"q\"><description>d</description><statistics "
     "length=\"1\" agents=\"2\" free-agents=\"1\"/></queue></queues>"},
};

TEST(BodyRegistrationTest, EachTypeIsBuiltFromAReceivedMessageByItsType) {
    for (const BodyType& type : kTypes) {
        SCOPED_TRACE(type.mime);
        const sip::Mime mime(type.mime);
        ASSERT_NE(sip::ContentsFactoryBase::find(mime), nullptr);
        const auto message = testing::ReceivedNotify(type.mime, type.sample);
        sip::Contents* contents = message->getContents();
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(contents->getType(), mime);
        EXPECT_TRUE(type.read(*contents));
        EXPECT_TRUE(contents->isWellFormed());
    }
}

TEST(BodyRegistrationTest, RegisteringAgainAddsNothing) {
    const std::size_t before = sip::ContentsFactoryBase::registeredCount();
    EXPECT_TRUE(PidfContents::Init() && AdHocConfEvent::Init() && IsComposingContents::Init() &&
                DispositionNotificationContents::Init() && DialogInfoContents::Init() &&
                ResourceListContents::Init() && SearchFilterContents::Init() &&
                MwiContents::Init() && QueueContents::Init());
    EXPECT_EQ(sip::ContentsFactoryBase::registeredCount(), before);
}

// A cut document either reads or raises an error its type documents; it never crashes or
// reads past its text (the sanitizer build checks the latter).
TEST(BodyRegistrationTest, EveryTruncationIsSafe) {
    for (const BodyType& type : kTypes) {
        SCOPED_TRACE(type.mime);
        for (std::size_t length = 0; length <= type.sample.size(); ++length) {
            const auto contents =
                sip::Contents::createContents(sip::Mime(type.mime), type.sample.substr(0, length));
            try {
                type.read(*contents);
            } catch (const std::exception&) {
                // Each type's own error; the boundary answers it.
            }
            EXPECT_NO_THROW(type.read(*contents)) << length;
        }
    }
}

// isWellFormed is an answer, never an exception, whatever the type's reader raises.
TEST(BodyRegistrationTest, IsWellFormedAnswersForEveryTruncation) {
    for (const BodyType& type : kTypes) {
        SCOPED_TRACE(type.mime);
        for (std::size_t length = 0; length <= type.sample.size(); ++length) {
            const auto contents =
                sip::Contents::createContents(sip::Mime(type.mime), type.sample.substr(0, length));
            bool wellFormed = false;
            EXPECT_NO_THROW(wellFormed = contents->isWellFormed()) << length;
            if (length == type.sample.size()) {
                EXPECT_TRUE(wellFormed);
            }
        }
    }
}

// Each byte in turn replaced by markup, a quote, a NUL or a byte that is no UTF-8.
TEST(BodyRegistrationTest, EveryOneByteCorruptionIsSafe) {
    for (const BodyType& type : kTypes) {
        SCOPED_TRACE(type.mime);
        for (std::size_t at = 0; at < type.sample.size(); ++at) {
            for (const char replacement : {'<', '&', '"', '\0', '\xff', ':', '/'}) {
                std::string text = type.sample;
                text[at] = replacement;
                const auto contents = sip::Contents::createContents(sip::Mime(type.mime), text);
                try {
                    type.read(*contents);
                } catch (const std::exception&) {
                    // Each type's own error; the boundary answers it.
                }
            }
        }
    }
}

}  // namespace
}  // namespace mdl
