// The dialog state of a watched user as NOTIFYs of the package "dialog" build it (RFC 4235).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sip_manager/ua/dialoguac.h"
#include "subscriptionfixture.h"

namespace mdl {
namespace {

const std::string kType = "application/dialog-info+xml";

std::string Dialog(const std::string& id, const std::string& state) {
    return "<dialog id=\"" + id + "\" call-id=\"c-" + id + "\" direction=\"initiator\"><state>" +
           state + "</state></dialog>";
}

std::string Document(int version, const std::string& state, const std::string& dialogs) {
    return "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
           "version=\"" +
           std::to_string(version) + "\" state=\"" + state + "\" entity=\"sip:bob@example.com\">" +
           dialogs + "</dialog-info>";
}

class DialogSubscriptionTest : public testing::SubscriptionFixture {
protected:
    DialogSubscriptionTest() {
        dum.addClientSubscriptionHandler("dialog", &uac);
        usage = uac.Subscribe(sip::Uri("sip:bob@example.com"), profile);
        subscribe = sent();
        answer(*subscribe, 200);
        auto record = [this](const char* what) {
            return [this, what](const DialogInfo& d) {
                const std::wstring id = d.GetId();
                events.push_back(std::string(what) + " " + std::string(id.begin(), id.end()));
            };
        };
        connections.push_back(usage->ConnectDialogAdded(record("added")));
        connections.push_back(usage->ConnectDialogUpdated(record("updated")));
        connections.push_back(usage->ConnectDialogRemoved(record("removed")));
    }

    int send(int version, const std::string& state, const std::string& dialogs,
             const std::string& subscriptionState = "active") {
        events.clear();
        return notify(*subscribe, subscriptionState, kType, Document(version, state, dialogs));
    }
    std::vector<std::wstring> ids() const {
        std::vector<std::wstring> result;
        for (const auto& [id, dialog] : usage->GetDialogs()) result.push_back(id);
        return result;
    }

    DialogUac uac{dum};
    std::shared_ptr<IDialogSubscription> usage;
    std::unique_ptr<sip::SipMessage> subscribe;
    std::vector<std::string> events;
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(DialogSubscriptionTest, TheSubscribeAcceptsDialogInfo) {
    EXPECT_EQ(subscribe->header(sip::h_Event).value(), "dialog");
    EXPECT_EQ(subscribe->header(sip::h_Accepts).front(),
              sip::Mime("application", "dialog-info+xml"));
}

TEST_F(DialogSubscriptionTest, VersionsDecideWhichDocumentsApply) {
    EXPECT_EQ(send(5, "partial", Dialog("a", "confirmed")), 200);
    EXPECT_EQ(events, std::vector<std::string>{"added a"}) << "the first document, whatever it is";
    EXPECT_EQ(send(6, "partial", Dialog("b", "early")), 200);
    EXPECT_EQ(events, std::vector<std::string>{"added b"});
    EXPECT_EQ(send(6, "partial", Dialog("c", "early")), 200);
    EXPECT_TRUE(events.empty()) << "a repeated version changes nothing";
    ASSERT_TRUE(nothingSent());
    EXPECT_EQ(send(8, "partial", Dialog("d", "early")), 200);
    EXPECT_TRUE(events.empty()) << "a gap in a partial document changes nothing";
    auto refresh = sent();
    EXPECT_EQ(refresh->method(), sip::SUBSCRIBE) << "the full state is asked for";
    EXPECT_EQ(refresh->header(sip::h_To).param(sip::p_tag), "srv");
    EXPECT_EQ(send(20, "full", Dialog("a", "confirmed") + Dialog("e", "trying")), 200);
    EXPECT_EQ(events, (std::vector<std::string>{"added e", "removed b"}));
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"a", L"e"}));
}

TEST_F(DialogSubscriptionTest, AFullDocumentReplacesAndAPartialOneAdds) {
    send(1, "full", Dialog("a", "early") + Dialog("c", "early"));
    send(2, "full", Dialog("a", "confirmed") + Dialog("b", "early"));
    EXPECT_EQ(events, (std::vector<std::string>{"updated a", "added b", "removed c"}));
    send(3, "partial", Dialog("d", "early"));
    EXPECT_EQ(events, std::vector<std::string>{"added d"});
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"a", L"b", L"d"}));
    send(4, "partial", Dialog("a", "terminated"));
    EXPECT_EQ(events, (std::vector<std::string>{"updated a", "removed a"}));
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"b", L"d"}));
}

TEST_F(DialogSubscriptionTest, ListenersSeeTheNewStateInPlace) {
    send(1, "full", Dialog("a", "early"));
    std::vector<std::wstring> seen;
    boost::signals2::scoped_connection c =
        usage->ConnectDialogAdded([&](const DialogInfo&) { seen = ids(); });
    send(2, "full", Dialog("a", "early") + Dialog("b", "early"));
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a", L"b"}));
}

TEST_F(DialogSubscriptionTest, AnExtensionStateIsTakenAsActive) {
    EXPECT_EQ(send(1, "full", Dialog("a", "early"), "limbo"), 200);
    EXPECT_EQ(events, std::vector<std::string>{"added a"});
}

TEST_F(DialogSubscriptionTest, UnreadableOrForeignBodiesAreRefused) {
    send(1, "full", Dialog("a", "early"));
    EXPECT_EQ(notify(*subscribe, "active", kType, "<dialog-info"), 400);
    EXPECT_EQ(notify(*subscribe, "active", "application/pidf+xml", "<presence/>"), 415);
    EXPECT_EQ(ids(), std::vector<std::wstring>{L"a"});
}

TEST_F(DialogSubscriptionTest, TerminationDropsTheDialogsSilentlyAndStartsOver) {
    send(4, "full", Dialog("a", "early"));
    std::vector<std::string> order;
    DialogSubscription* concrete = dynamic_cast<DialogSubscription*>(usage.get());
    ASSERT_NE(concrete, nullptr);
    boost::signals2::scoped_connection dialogsEnded =
        concrete->Dialogs::ConnectTerminated([&](long code, const std::wstring&) {
            order.push_back("dialogs " + std::to_string(code));
        });
    boost::signals2::scoped_connection usageEnded = usage->ConnectOnTerminated(
        [&](long code, const std::wstring&) { order.push_back("usage " + std::to_string(code)); });
    events.clear();
    notify(*subscribe, "terminated;reason=deactivated");
    EXPECT_EQ(order, (std::vector<std::string>{"dialogs 0", "usage 0"}));
    EXPECT_TRUE(events.empty()) << "no removal reports";
    EXPECT_TRUE(ids().empty());
}

}  // namespace
}  // namespace mdl
