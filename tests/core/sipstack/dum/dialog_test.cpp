#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "loopbacktransport.h"
#include "sipstack/dum/appdialog.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace sip {
namespace {

const char kInvite[] =
    "INVITE sip:bob@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP client.invalid;branch=z9hG4bK1\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=a1\r\n"
    "To: <sip:bob@example.com>\r\n"
    "Call-ID: dlg-1\r\n"
    "CSeq: 10 INVITE\r\n"
    "Contact: <sip:alice@192.0.2.1:5060;transport=tcp>\r\n"
    "Content-Length: 0\r\n\r\n";

std::string Ok(const std::string& recordRoutes) {
    return "SIP/2.0 200 OK\r\n"
           "Via: SIP/2.0/TCP client.invalid;branch=z9hG4bK1\r\n"
           "From: \"Alice\" <sip:alice@example.com>;tag=a1\r\n"
           "To: <sip:bob@example.com>;tag=b1\r\n"
           "Call-ID: dlg-1\r\n"
           "CSeq: 10 INVITE\r\n"
           "Contact: <sip:bob@192.0.2.2:5070;transport=tcp>\r\n" +
           recordRoutes + "Content-Length: 0\r\n\r\n";
}

class DialogTest : public ::testing::Test {
protected:
    std::unique_ptr<AppDialog> app() { return std::make_unique<AppDialog>(dum); }

    testsupport::VirtualEventLoop loop;
    sipstacktest::LoopbackTransport transport;
    DialogUsageManager dum{controller};
    TransactionController controller{transport, dum};
};

TEST_F(DialogTest, TheCallersDialogRoutesLooselyThroughTheReversedRecordRoute) {
    auto invite = SipMessage::make(kInvite);
    auto ok =
        SipMessage::make(Ok("Record-Route: <sip:p2.example.com;lr>, <sip:p1.example.com;lr>\r\n"));
    auto dialog = Dialog::makeUac(*invite, *ok, app());
    EXPECT_EQ(dialog->getId().getCallId(), "dlg-1");
    EXPECT_EQ(dialog->getId().getLocalTag(), "a1");
    EXPECT_EQ(dialog->getId().getRemoteTag(), "b1");
    auto bye = dialog->makeRequest(BYE);
    EXPECT_EQ(bye->header(h_RequestLine).uri().toString(), "sip:bob@192.0.2.2:5070;transport=tcp");
    ASSERT_EQ(bye->header(h_Routes).size(), 2u);
    EXPECT_EQ(bye->header(h_Routes)[0].uri().host(), "p1.example.com");
    EXPECT_EQ(bye->header(h_Routes)[1].uri().host(), "p2.example.com");
    EXPECT_EQ(bye->header(h_CSeq).sequence(), 11u);
    EXPECT_EQ(bye->header(h_From).param(p_tag), "a1");
    EXPECT_EQ(bye->header(h_To).param(p_tag), "b1");
    EXPECT_EQ(dialog->makeRequest(INFO)->header(h_CSeq).sequence(), 12u);
}

TEST_F(DialogTest, AStrictRouterBecomesTheRequestUri) {
    auto invite = SipMessage::make(kInvite);
    auto ok = SipMessage::make(Ok("Record-Route: <sip:strict.example.com>\r\n"));
    auto bye = Dialog::makeUac(*invite, *ok, app())->makeRequest(BYE);
    EXPECT_EQ(bye->header(h_RequestLine).uri().toString(), "sip:strict.example.com");
    ASSERT_EQ(bye->header(h_Routes).size(), 1u);
    EXPECT_EQ(bye->header(h_Routes)[0].uri().toString(), "sip:bob@192.0.2.2:5070;transport=tcp");
}

TEST_F(DialogTest, TheCalleesDialogRejectsOlderRequestsAndFollowsTargetRefreshes) {
    auto invite = SipMessage::make(std::string(kInvite).insert(
        std::string(kInvite).find("Content-Length"), "Record-Route: <sip:p1.example.com;lr>\r\n"));
    auto dialog = Dialog::makeUas(*invite, "b1", app());
    EXPECT_EQ(dialog->getId().getLocalTag(), "b1");
    EXPECT_EQ(dialog->getId().getRemoteTag(), "a1");
    EXPECT_EQ(dialog->getLocalNameAddr().param(p_tag), "b1");
    auto bye = dialog->makeRequest(BYE);
    EXPECT_EQ(bye->header(h_RequestLine).uri().host(), "192.0.2.1");
    EXPECT_EQ(bye->header(h_Routes).front().uri().host(), "p1.example.com");
    EXPECT_EQ(bye->header(h_To).displayName(), "Alice");

    auto reinvite = SipMessage::make(kInvite);
    reinvite->header(h_CSeq).sequence() = 11;
    reinvite->header(h_Contacts).front().uri().host() = "198.51.100.7";
    EXPECT_TRUE(dialog->acceptRequest(*reinvite));
    EXPECT_EQ(dialog->getRemoteTarget().uri().host(), "198.51.100.7");
    auto older = SipMessage::make(kInvite);
    older->header(h_CSeq).sequence() = 9;
    EXPECT_FALSE(dialog->acceptRequest(*older));
    EXPECT_EQ(dialog->getRemoteTarget().uri().host(), "198.51.100.7");
}

TEST_F(DialogTest, OnlyA2xxToATargetRefreshMovesTheRemoteTarget) {
    auto invite = SipMessage::make(kInvite);
    auto dialog = Dialog::makeUac(*invite, *SipMessage::make(Ok("")), app());
    auto moved = SipMessage::make(Ok(""));
    moved->header(h_Contacts).front().uri().host() = "203.0.113.9";
    moved->header(h_StatusLine).statusCode() = 488;
    dialog->onTargetRefreshResponse(*moved);
    EXPECT_EQ(dialog->getRemoteTarget().uri().host(), "192.0.2.2");
    moved->header(h_CSeq).setMethod(INFO);
    moved->header(h_StatusLine).statusCode() = 200;
    dialog->onTargetRefreshResponse(*moved);
    EXPECT_EQ(dialog->getRemoteTarget().uri().host(), "192.0.2.2");
    moved->header(h_CSeq).setMethod(UPDATE);
    dialog->onTargetRefreshResponse(*moved);
    EXPECT_EQ(dialog->getRemoteTarget().uri().host(), "203.0.113.9");
}

TEST_F(DialogTest, TheAppDialogGoesWithItsDialog) {
    auto invite = SipMessage::make(kInvite);
    auto dialog = Dialog::makeUas(*invite, "b1", app());
    const Handled::Id id = dialog->getAppDialog().getHandledId();
    EXPECT_TRUE(dum.isValidHandle(id));
    dialog.reset();
    EXPECT_FALSE(dum.isValidHandle(id));
}

}  // namespace
}  // namespace sip
