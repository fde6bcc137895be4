#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "invitesessionfixture.h"
#include "sipstack/dum/clientpagermessage.h"
#include "sipstack/dum/clientpagermessagehandler.h"
#include "sipstack/dum/serverpagermessage.h"
#include "sipstack/dum/serverpagermessagehandler.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/contents.h"

namespace sip {
namespace {

using sipstacktest::CodeOf;
using sipstacktest::ResponseTo;
using Events = std::vector<std::string>;

class RecordingPagerHandler : public ClientPagerMessageHandler, public ServerPagerMessageHandler {
public:
    void onSuccess(ClientPagerMessageHandle, const SipMessage& r) override {
        events.push_back("success " + std::to_string(CodeOf(r)));
    }
    void onFailure(ClientPagerMessageHandle h, const SipMessage& r,
                   std::unique_ptr<Contents> contents) override {
        EXPECT_TRUE(h.isValid());
        events.push_back("failure " + std::to_string(CodeOf(r)) + " " +
                         (contents ? contents->getBodyData() : "no body"));
    }
    void onMessageArrived(ServerPagerMessageHandle h, const SipMessage& m) override {
        events.push_back("arrived " + m.getBody());
        if (onArrived) {
            onArrived(h);
        }
    }

    Events events;
    std::function<void(ServerPagerMessageHandle)> onArrived;
};

std::unique_ptr<Contents> Text(const std::string& text) {
    return Contents::createContents(Mime("text", "plain"), text);
}

class PagerTest : public sipstacktest::InviteSessionFixture {
protected:
    PagerTest() {
        profile->addAllowedMethod(MESSAGE);
        profile->addSupportedMimeType(MESSAGE, Mime("text", "plain"));
        dum.setClientPagerMessageHandler(&pager);
        dum.setServerPagerMessageHandler(&pager);
    }
    ClientPagerMessageHandle pagerTo(const std::string& target = "<sip:bob@example.com>") {
        return dum.makePagerMessage(NameAddr(target), nullptr, nullptr);
    }
    std::string incoming(const std::string& text) {
        return "MESSAGE sip:me@192.0.2.1:5060;transport=tcp SIP/2.0\r\n"
               "Via: SIP/2.0/TCP peer.example.com:5070;branch=z9hG4bKm1\r\n"
               "Max-Forwards: 70\r\nFrom: <sip:bob@example.com>;tag=b1\r\n"
               "To: <sip:me@example.com>\r\nCall-ID: page-in-1\r\nCSeq: 1 MESSAGE\r\n"
               "Content-Type: text/plain\r\nContent-Length: " +
               std::to_string(text.size()) + "\r\n\r\n" + text;
    }

    RecordingPagerHandler pager;
};

TEST_F(PagerTest, PagesGoInOrderOneAtATime) {
    auto handle = pagerTo();
    handle->getMessageRequest().header(h_ReplyTo) = NameAddr("<sip:me@example.com;gr=x>");
    handle->page(Text("one"));
    handle->page(Text("two"));
    auto first = take();
    EXPECT_TRUE(transport.sent.empty()) << "the second waits for the first's answer";
    EXPECT_EQ(first->methodStr(), "MESSAGE");
    EXPECT_EQ(first->getBody(), "one");
    EXPECT_EQ(first->header(h_ContentType).subType(), "plain");
    EXPECT_EQ(first->header(h_ReplyTo).uri().toString(), "sip:me@example.com;gr=x");
    EXPECT_TRUE(first->header(h_Contacts).empty()) << "RFC 3428: no dialog, no Contact";
    EXPECT_EQ(handle->msgQueued(), 2u);
    receive(ResponseTo(*first, 202, "b1"));
    auto second = take();
    EXPECT_EQ(second->getBody(), "two");
    EXPECT_EQ(second->header(h_CallId).value(), first->header(h_CallId).value());
    EXPECT_GT(second->header(h_CSeq).sequence(), first->header(h_CSeq).sequence());
    EXPECT_NE(second->header(h_Vias).front().param(p_branch),
              first->header(h_Vias).front().param(p_branch));
    EXPECT_TRUE(second->exists(h_ReplyTo));
    receive(ResponseTo(*second, 200, "b1"));
    EXPECT_EQ(pager.events, (Events{"success 202", "success 200"}));
    EXPECT_EQ(handle->msgQueued(), 0u);
}

TEST_F(PagerTest, AFailureFailsEveryQueuedPageWithItsOwnBody) {
    auto handle = pagerTo();
    handle->page(Text("one"));
    handle->page(Text("two"));
    handle->page(Text("three"));
    receive(ResponseTo(*take(), 480, "b1"));
    EXPECT_EQ(pager.events, (Events{"failure 480 one", "failure 480 two", "failure 480 three"}));
    EXPECT_TRUE(transport.sent.empty());
    // The usage stays for later pages.
    pager.events.clear();
    handle->page(Text("four"));
    receive(ResponseTo(*take(), 200, "b1"));
    EXPECT_EQ(pager.events, Events{"success 200"});
}

TEST_F(PagerTest, EndDropsQueuedPagesAndRefusesMore) {
    auto handle = pagerTo();
    handle->page(Text("one"));
    auto first = take();
    EXPECT_THROW(handle->page(nullptr), UsageUseException);
    handle->end();
    pump();
    EXPECT_FALSE(handle.isValid());
    receive(ResponseTo(*first, 200, "b1"));
    EXPECT_EQ(pager.events, Events{});
}

// How the application answers an incoming MESSAGE.
struct ArrivalCase {
    const char* name;
    int code;  // 0: answered later; -1: the handler throws
    int sent;
};

class PagerArrivalTest : public PagerTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(PagerArrivalTest, TheApplicationsAnswerGoesBack) {
    const ArrivalCase& c = GetParam();
    ServerPagerMessageHandle kept;
    pager.onArrived = [&](ServerPagerMessageHandle h) {
        kept = h;
        if (c.code < 0) {
            throw std::runtime_error("no channel");
        }
        if (c.code >= 300) {
            h->send(h->reject(c.code));
        } else if (c.code > 0) {
            h->send(h->accept(c.code));
        }
    };
    receive(incoming("hello"));
    EXPECT_EQ(pager.events, Events{"arrived hello"});
    if (c.code == 0) {
        EXPECT_TRUE(transport.sent.empty());
        kept->send(kept->accept());
    }
    auto response = take();
    EXPECT_EQ(CodeOf(*response), c.sent);
    EXPECT_TRUE(response->header(h_To).exists(p_tag));
    pump();
    EXPECT_FALSE(kept.isValid()) << "the usage ends with the final response";
}

INSTANTIATE_TEST_SUITE_P(Answers, PagerArrivalTest,
                         ::testing::Values(ArrivalCase{"Accepted", 200, 200},
                                           ArrivalCase{"Redirected", 302, 302},
                                           ArrivalCase{"NotFound", 404, 404},
                                           ArrivalCase{"Later", 0, 200},
                                           ArrivalCase{"HandlerThrows", -1, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PagerTest, ABodyOfAnUnacceptedTypeIsRefusedBeforeTheApplication) {
    std::string text = incoming("<x/>");
    text.replace(text.find("text/plain"), 10, "application/xml");
    receive(text);
    EXPECT_EQ(sentSummary(), Events{"415 MESSAGE"});
    EXPECT_EQ(pager.events, Events{});
}

}  // namespace
}  // namespace sip
