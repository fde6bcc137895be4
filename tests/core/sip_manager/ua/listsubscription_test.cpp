// Event-list subscriptions (RFC 4662): presence lists and dialog lists, fed by multipart/related
// NOTIFYs whose RLMI document names each member's body part.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sip_manager/ua/dialoglistuac.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/dialoguac.h"
#include "sip_manager/ua/presencelistsubscription.h"
#include "sip_manager/ua/presencelistuac.h"
#include "sip_manager/ua/presenceuac.h"
#include "sip_manager/ua/presentity.h"
#include "subscriptionfixture.h"

namespace mdl {
namespace {

const std::string kListType =
    "multipart/related;type=\"application/rlmi+xml\";start=\"<list@x>\";boundary=\"b1\"";

// One member of a list NOTIFY: its RLMI resource and, with a type, its body part.
struct Member {
    std::string user;
    std::string state = "active";
    std::string type;
    std::string body;
    std::string name{};  // empty: the user's id
};

std::string Pidf(const std::string& user, const std::string& basic) {
    return "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
           "entity=\"sip:" +
           user + "@example.com\"><tuple id=\"t\"><status><basic>" + basic +
           "</basic></status></tuple></presence>";
}

std::string DialogInfo(const std::string& user, int version, const std::string& state,
                       const std::string& dialogId) {
    return "<?xml version=\"1.0\"?><dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
           "version=\"" +
           std::to_string(version) + "\" state=\"" + state + "\" entity=\"sip:" + user +
           "@example.com\"><dialog id=\"" + dialogId +
           "\"><state>confirmed</state></dialog></dialog-info>";
}

std::string ListBody(int version, bool fullState, const std::vector<Member>& members,
                     const std::string& extra = "") {
    std::string rlmi =
        "<?xml version=\"1.0\"?><list xmlns=\"urn:ietf:params:xml:ns:rlmi\" "
        "xmlns:o=\"http://www.orlisk.com/orlisk-rlmi\" "
        "uri=\"sip:friends@example.com\" version=\"" +
        std::to_string(version) + "\" fullState=\"" + (fullState ? "true" : "false") + "\" " +
        extra + ">";
    std::string parts;
    for (const Member& m : members) {
        rlmi += "<resource uri=\"sip:" + m.user + "@example.com\"><name>" +
                (m.name.empty() ? m.user : m.name) + "</name><instance id=\"i-" + m.user +
                "\" state=\"" + m.state + "\"" +
                (m.type.empty() ? "" : " cid=\"" + m.user + "@x\"") + "/></resource>";
        if (!m.type.empty()) {
            parts += "--b1\r\nContent-Type: " + m.type + "\r\nContent-ID: <" + m.user +
                     "@x>\r\n\r\n" + m.body + "\r\n";
        }
    }
    rlmi += "</list>";
    return "--b1\r\nContent-Type: application/rlmi+xml\r\nContent-ID: <list@x>\r\n\r\n" + rlmi +
           "\r\n" + parts + "--b1--\r\n";
}

Member Present(const std::string& user, const std::string& basic = "open") {
    return Member{user, "active", "application/pidf+xml", Pidf(user, basic)};
}

std::vector<std::string> Users(const IPresenceListSubscription::Entities& entities) {
    std::vector<std::string> users;
    for (const auto& [uri, entity] : entities) users.push_back(uri.user());
    return users;
}

class PresenceListTest : public testing::SubscriptionFixture {
protected:
    PresenceListTest() {
        dum.addClientSubscriptionHandler("presence", &presenceUac);
        list = listUac.Subscribe(sip::Uri("sip:friends@example.com"), profile);
        subscribe = sent();
        answer(*subscribe, 200);
        connections.push_back(
            list->ConnectOnListChanged([this](const IPresenceListSubscription::Entities& added,
                                              const IPresenceListSubscription::Entities& removed) {
                changes.push_back({Users(added), Users(removed)});
                for (const auto& [uri, entity] : added) entities[uri.user()] = entity;
            }));
        connections.push_back(list->ConnectOnUpdated([this] { ++updates; }));
    }

    int send(int version, bool fullState, const std::vector<Member>& members,
             const std::string& extra = "") {
        changes.clear();
        return notify(*subscribe, "active", kListType,
                      ListBody(version, fullState, members, extra));
    }

    using Change = std::pair<std::vector<std::string>, std::vector<std::string>>;

    PresenceUac presenceUac{dum};
    PresenceListUac listUac{dum};
    std::shared_ptr<IPresenceListSubscription> list;
    std::unique_ptr<sip::SipMessage> subscribe;
    std::vector<Change> changes;
    std::map<std::string, std::shared_ptr<Presentity>> entities;
    int updates = 0;
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(PresenceListTest, TheSubscribeAsksForAnEventList) {
    ASSERT_TRUE(subscribe->exists(sip::h_Supporteds));
    EXPECT_EQ(subscribe->header(sip::h_Supporteds).front().value(), "eventlist");
    const auto& accepts = subscribe->header(sip::h_Accepts);
    ASSERT_EQ(accepts.size(), 3u);
    EXPECT_EQ(accepts[0], sip::Mime("application", "pidf+xml"));
    EXPECT_EQ(accepts[1], sip::Mime("application", "rlmi+xml"));
    EXPECT_EQ(accepts[2], sip::Mime("multipart", "related"));
}

TEST_F(PresenceListTest, MembersComeAndGoWithTheirDocuments) {
    EXPECT_EQ(send(7, true,
                   {Present("bob"), Present("carol", "closed"), Member{"dave", "pending", "", ""}}),
              200);
    ASSERT_EQ(changes, (std::vector<Change>{{{"bob", "carol"}, {}}}));
    EXPECT_EQ(entities["bob"]->GetName(), L"bob");
    EXPECT_TRUE(entities["bob"]->IsOpen());
    EXPECT_FALSE(entities["carol"]->IsOpen());

    std::vector<long> carolEnded;
    boost::signals2::scoped_connection c = entities["carol"]->ConnectSubscriptionSignal(
        [&](long code, const std::wstring&) { carolEnded.push_back(code); });
    EXPECT_EQ(send(8, true, {Present("bob", "closed")}), 200);
    EXPECT_EQ(changes, (std::vector<Change>{{{}, {"carol"}}}));
    EXPECT_EQ(carolEnded, std::vector<long>{0});
    EXPECT_FALSE(entities["bob"]->IsOpen()) << "bob's new document";

    const int before = updates;
    EXPECT_EQ(send(8, true, {Present("bob")}), 200);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(updates, before) << "a repeated version reports nothing";
}

TEST_F(PresenceListTest, APartialDocumentAfterAGapAsksForTheFullState) {
    send(3, true, {Present("bob")});
    ASSERT_TRUE(nothingSent());
    EXPECT_EQ(send(5, false, {Present("carol")}), 200);
    EXPECT_TRUE(changes.empty());
    auto refresh = sent();
    EXPECT_EQ(refresh->method(), sip::SUBSCRIBE);
    EXPECT_EQ(send(6, true, {Present("bob"), Present("carol")}), 200);
    EXPECT_EQ(changes, (std::vector<Change>{{{"carol"}, {}}}));
}

// A partial document speaks for the members it names alone: the others keep their place and
// their presence, and a member whose instance it ends leaves the list.
TEST_F(PresenceListTest, APartialDocumentChangesOnlyTheMembersItNames) {
    send(1, true, {Present("bob"), Present("carol")});
    EXPECT_EQ(send(2, false, {Present("bob", "closed")}), 200);
    EXPECT_EQ(changes, (std::vector<Change>{{{}, {}}}));
    EXPECT_FALSE(entities["bob"]->IsOpen());
    EXPECT_TRUE(entities["carol"]->IsOpen());

    EXPECT_EQ(send(3, false, {Present("dave")}), 200);
    EXPECT_EQ(changes, (std::vector<Change>{{{"dave"}, {}}}));

    Member carolEnds = Present("carol");
    carolEnds.state = "terminated";
    EXPECT_EQ(send(4, false, {carolEnds}), 200);
    EXPECT_EQ(changes, (std::vector<Change>{{{}, {"carol"}}}));

    EXPECT_EQ(send(5, true, {Present("bob"), Present("dave")}), 200);
    EXPECT_EQ(changes, (std::vector<Change>{{{}, {}}})) << "carol left with the partial document";
    EXPECT_TRUE(nothingSent());
}

std::vector<std::string> Numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> users;
    for (int i = from; i < to; ++i)
        users.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
    return users;
}

// A NOTIFY that changes many members is handed on a batch per turn of the usage manager, in the
// order of one whole apply (removals, updates, additions, each by URI), so that the loop paints
// between; the NOTIFY is answered at once, the list reports its update after the last batch,
// and a newer NOTIFY of the list that arrives meanwhile waits for the rest.
TEST_F(PresenceListTest, ALargeDocumentIsAppliedInBatchesThatANewerOneWaitsFor) {
    static_assert(PresenceListSubscription::kApplyBatch == 16);
    std::vector<Member> first;
    for (const auto& user : Numbered("m", 0, 20)) first.push_back(Present(user));
    send(1, true, first);
    const int updatesBefore = updates;

    // m00-m04 leave, m05-m19 close, n00-n29 come: 50 changes.
    std::vector<Member> second;
    for (const auto& user : Numbered("m", 5, 20)) second.push_back(Present(user, "closed"));
    for (const auto& user : Numbered("n", 0, 30)) second.push_back(Present(user));
    changes.clear();
    controller.receive(sip::SipMessage::make(
                           notifyText(*subscribe, "active", kListType, ListBody(2, true, second))),
                       kFlow);
    ASSERT_TRUE(dum.process());
    EXPECT_EQ(transport.take().parsed()->header(sip::h_StatusLine).statusCode(), 200)
        << "answered before the rest is applied";
    EXPECT_EQ(changes, (std::vector<Change>{{{}, Numbered("m", 0, 5)}}));
    EXPECT_FALSE(entities["m15"]->IsOpen()) << "the first batch's last update";
    EXPECT_TRUE(entities["m16"]->IsOpen()) << "the second batch's first update";
    EXPECT_EQ(updates, updatesBefore);

    Member n29Ends = Present("n29");
    n29Ends.state = "terminated";
    controller.receive(sip::SipMessage::make(notifyText(*subscribe, "active", kListType,
                                                        ListBody(3, false, {n29Ends}))),
                       kFlow);
    const std::vector<Change> steps = {{Numbered("n", 0, 12), {}},
                                       {Numbered("n", 12, 28), {}},
                                       {Numbered("n", 28, 30), {}},
                                       {{}, {"n29"}}};
    for (std::size_t step = 0; step < steps.size(); ++step) {
        changes.clear();
        ASSERT_TRUE(dum.process());
        EXPECT_EQ(changes, std::vector<Change>{steps[step]}) << "step " << step;
        EXPECT_EQ(updates, updatesBefore + (step < 2 ? 0 : static_cast<int>(step) - 1))
            << "step " << step;
    }
    EXPECT_FALSE(entities["m19"]->IsOpen());
    pump();
    EXPECT_EQ(transport.take().parsed()->header(sip::h_StatusLine).statusCode(), 200);
    EXPECT_TRUE(nothingSent());
}

// A list server sends every member again on a refresh of the list, and a full state repeats
// the members that did not change: a member whose name, instance state and document are those it
// last had is no change, so its presence entity hears nothing, and the few changes among a long
// list's repeats are applied in one step.
TEST_F(PresenceListTest, MembersARepeatedDocumentNamesAsTheyWereAreNoChange) {
    std::vector<Member> all;
    for (const auto& user : Numbered("m", 0, 40)) all.push_back(Present(user));
    send(1, true, all);
    std::map<std::string, int> heard;
    std::vector<boost::signals2::scoped_connection> listening;
    for (const auto& [user, entity] : entities)
        listening.emplace_back(entity->ConnectDocumentChanged([&heard, u = user] { ++heard[u]; }));

    const auto with = [&all](std::size_t at, Member changed) {
        std::vector<Member> members = all;
        members[at] = std::move(changed);
        return members;
    };
    Member renamed = Present("m20");
    renamed.name = "Twenty";
    Member pending = Present("m06");
    pending.state = "pending";
    struct Case {
        const char* what;
        bool fullState;
        std::vector<Member> members;
        std::map<std::string, int> changed;
    };
    const std::vector<Case> cases = {
        {"the whole list as it was", true, all, {}},
        {"one closed", true, with(3, Present("m03", "closed")), {{"m03", 1}}},
        {"m03 as it is now, another renamed",
         false,
         {Present("m03", "closed"), renamed},
         {{"m20", 1}}},
        {"one pending", false, {Present("m05"), pending}, {{"m06", 1}}},
        {"one open again among the rest as they are now",
         true,
         [&] {
             std::vector<Member> members = with(6, pending);
             members[20] = renamed;
             return members;
         }(),
         {{"m03", 1}}},
    };
    int version = 1;
    for (const Case& c : cases) {
        heard.clear();
        const int updatesBefore = updates;
        EXPECT_EQ(send(++version, c.fullState, c.members), 200) << c.what;
        EXPECT_EQ(heard, c.changed) << c.what;
        EXPECT_EQ(changes, (std::vector<Change>{{{}, {}}})) << c.what << ": one step";
        EXPECT_EQ(updates, updatesBefore + 1) << c.what;
    }
    EXPECT_TRUE(entities["m03"]->IsOpen());
    EXPECT_EQ(entities["m20"]->GetName(), L"Twenty");
    EXPECT_TRUE(nothingSent());
}

TEST_F(PresenceListTest, AMemberWhoseBodyIsNoLongerPresenceIsRemoved) {
    send(1, true, {Present("bob"), Present("carol")});
    send(2, true,
         {Present("bob"), Member{"carol", "active", "application/dialog-info+xml",
                                 DialogInfo("carol", 1, "full", "d")}});
    EXPECT_EQ(changes, (std::vector<Change>{{{}, {"carol"}}}));
}

TEST_F(PresenceListTest, OneMembersFailureDoesNotLoseTheOthersUpdates) {
    send(1, true, {Present("bob"), Present("carol")});
    boost::signals2::scoped_connection failing =
        entities["bob"]->ConnectDocumentChanged([] { throw std::runtime_error("listener fault"); });
    EXPECT_EQ(send(2, true, {Present("bob", "closed"), Present("carol", "closed")}), 200);
    EXPECT_FALSE(entities["carol"]->IsOpen()) << "carol's update is kept";
    EXPECT_FALSE(entities["bob"]->IsOpen());
    EXPECT_EQ(changes, (std::vector<Change>{{{}, {}}}));
}

TEST_F(PresenceListTest, TerminationEndsEveryMemberWithoutAListChange) {
    send(1, true, {Present("bob")});
    std::vector<std::string> order;
    boost::signals2::scoped_connection member =
        entities["bob"]->ConnectSubscriptionSignal([&](long code, const std::wstring& reason) {
            order.push_back("bob " + std::to_string(code) + " " +
                            std::string(reason.begin(), reason.end()));
        });
    boost::signals2::scoped_connection usage = list->ConnectOnTerminated(
        [&](long code, const std::wstring&) { order.push_back("list " + std::to_string(code)); });
    changes.clear();
    notify(*subscribe, "terminated;reason=deactivated");
    EXPECT_EQ(order, (std::vector<std::string>{"bob 0 deactivated", "list 0"}));
    EXPECT_TRUE(changes.empty());
}

TEST_F(PresenceListTest, TheRelatedUriFollowsTheLastDocument) {
    send(1, true, {Present("bob")}, "o:related=\"sip:friends-dialogs@example.com\"");
    sip::Uri related;
    ASSERT_TRUE(list->GetRelatedUri(related));
    EXPECT_EQ(related.user(), "friends-dialogs");
    send(2, true, {Present("bob")});
    EXPECT_FALSE(list->GetRelatedUri(related));
}

TEST_F(PresenceListTest, TheFilterRidesOnTheListsSubscribes) {
    send(1, true, {Present("bob")});
    list->SetFilter(L"smith", true);
    auto filtered = sent();
    EXPECT_EQ(filtered->method(), sip::SUBSCRIBE);
    ASSERT_NE(filtered->getContents(), nullptr);
    EXPECT_NE(filtered->getContents()->getBodyData().find("smith"), std::string::npos);
    answer(*filtered, 200);
    list->SetFilter(L"smith", true);
    EXPECT_TRUE(nothingSent()) << "an unchanged filter sends nothing";
    list->SetFilter(L"", false);
    auto cleared = sent();
    EXPECT_EQ(cleared->getContents(), nullptr);
}

TEST_F(PresenceListTest, ARestartSubscribesAnewWithTheFilterAndTheListsHeaders) {
    send(1, true, {Present("bob")});
    list->SetFilter(L"smith", false);
    answer(*sent(), 200);
    notify(*subscribe, "terminated;reason=deactivated");
    list->RequestRefresh(0);
    advance(std::chrono::milliseconds(10));
    auto again = sent();
    EXPECT_EQ(again->method(), sip::SUBSCRIBE);
    EXPECT_FALSE(again->header(sip::h_To).exists(sip::p_tag)) << "a new dialog";
    ASSERT_NE(again->getContents(), nullptr);
    EXPECT_NE(again->getContents()->getBodyData().find("smith"), std::string::npos);
    EXPECT_EQ(again->header(sip::h_Supporteds).front().value(), "eventlist");
    EXPECT_EQ(again->header(sip::h_Accepts).size(), 3u);
    answer(*again, 200);
    changes.clear();
    EXPECT_EQ(notify(*again, "active", kListType, ListBody(1, true, {Present("bob")})), 200);
    EXPECT_EQ(changes, (std::vector<Change>{{{"bob"}, {}}})) << "the list starts over";
}

TEST_F(PresenceListTest, BodiesOfTheWrongShapeAreRefused) {
    EXPECT_EQ(notify(*subscribe, "active", "application/pidf+xml", Pidf("bob", "open")), 415);
    EXPECT_EQ(notify(*subscribe, "active", kListType,
                     "--b1\r\nContent-Type: application/pidf+xml\r\n\r\n" + Pidf("bob", "open") +
                         "\r\n--b1--\r\n"),
              415);
    EXPECT_EQ(notify(*subscribe, "active", kListType,
                     "--b1\r\nContent-Type: application/rlmi+xml\r\n\r\n<list\r\n--b1--\r\n"),
              400);
}

class DialogListTest : public testing::SubscriptionFixture {
protected:
    DialogListTest() {
        dum.addClientSubscriptionHandler("dialog", &dialogUac);
        list = listUac.Subscribe(sip::Uri("sip:friends@example.com"), profile);
        subscribe = sent();
        answer(*subscribe, 200);
        connections.push_back(
            list->ConnectOnDialogsAdded([this](const IDialogListSubscription::DialogsMap& added) {
                for (const auto& [uri, dialogs] : added) {
                    events.push_back("added " + uri.user());
                    members[uri.user()] = dialogs.lock();
                }
            }));
        connections.push_back(list->ConnectOnDialogsRemoved(
            [this](const IDialogListSubscription::DialogsMap& removed) {
                for (const auto& [uri, dialogs] : removed) {
                    events.push_back("removed " + uri.user() +
                                     (dialogs.lock() ? " (alive)" : " (gone)"));
                }
            }));
    }

    Member Busy(const std::string& user, int version, const std::string& state = "full",
                const std::string& dialog = "d1") {
        return Member{user, "active", "application/dialog-info+xml",
                      DialogInfo(user, version, state, dialog)};
    }
    int send(int version, bool fullState, const std::vector<Member>& members) {
        events.clear();
        return notify(*subscribe, "active", kListType, ListBody(version, fullState, members));
    }

    DialogUac dialogUac{dum};
    DialogListUac listUac{dum};
    std::shared_ptr<IDialogListSubscription> list;
    std::unique_ptr<sip::SipMessage> subscribe;
    std::vector<std::string> events;
    std::map<std::string, std::shared_ptr<Dialogs>> members;
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(DialogListTest, MembersComeAndGo) {
    EXPECT_EQ(send(1, true, {Busy("bob", 1), Busy("carol", 1)}), 200);
    EXPECT_EQ(events, (std::vector<std::string>{"added bob", "added carol"}));
    EXPECT_EQ(members["bob"]->GetDialogs().count(L"d1"), 1u);
    members.clear();
    EXPECT_EQ(send(2, true, {Busy("bob", 2, "full", "d2")}), 200);
    EXPECT_EQ(events, std::vector<std::string>{"removed carol (alive)"})
        << "a removed member's state can still be reached from the signal";
}

// A partial document speaks for the members it names alone: the others keep their state and
// hear nothing, and a member whose instance it ends leaves the list.
TEST_F(DialogListTest, APartialDocumentChangesOnlyTheMembersItNames) {
    send(1, true, {Busy("bob", 1), Busy("carol", 1)});
    int carolNotified = 0;
    std::vector<long> carolEnded;
    boost::signals2::scoped_connection notified =
        members["carol"]->ConnectNotified([&] { ++carolNotified; });
    boost::signals2::scoped_connection ended = members["carol"]->ConnectTerminated(
        [&](long code, const std::wstring&) { carolEnded.push_back(code); });

    EXPECT_EQ(send(2, false, {Busy("bob", 2, "full", "d2")}), 200);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(members["bob"]->GetDialogs().count(L"d2"), 1u);
    EXPECT_EQ(members["carol"]->GetDialogs().count(L"d1"), 1u);
    EXPECT_EQ(carolNotified, 0);

    Member carolEnds = Busy("carol", 2);
    carolEnds.state = "terminated";
    EXPECT_EQ(send(3, false, {carolEnds}), 200);
    EXPECT_EQ(events, std::vector<std::string>{"removed carol (alive)"});
    EXPECT_EQ(carolEnded, std::vector<long>{0});

    EXPECT_EQ(send(4, true, {Busy("bob", 3, "full", "d3")}), 200);
    EXPECT_TRUE(events.empty()) << "carol left with the partial document";
    EXPECT_TRUE(nothingSent());
}

TEST_F(DialogListTest, AMembersVersionGapKeepsTheOthersAndAsksForTheFullState) {
    send(1, true, {Busy("bob", 1), Busy("carol", 1)});
    ASSERT_TRUE(nothingSent());
    EXPECT_EQ(send(2, true, {Busy("bob", 5, "partial", "d9"), Busy("carol", 2, "full", "d2")}),
              200);
    EXPECT_EQ(members["carol"]->GetDialogs().count(L"d2"), 1u) << "carol's update is kept";
    EXPECT_EQ(members["bob"]->GetDialogs().count(L"d9"), 0u);
    auto refresh = sent();
    EXPECT_EQ(refresh->method(), sip::SUBSCRIBE);
    EXPECT_EQ(refresh->header(sip::h_Accepts).size(), 3u);
}

TEST_F(DialogListTest, TerminationEndsEveryMembersState) {
    send(1, true, {Busy("bob", 1)});
    std::vector<long> ended;
    boost::signals2::scoped_connection c = members["bob"]->ConnectTerminated(
        [&](long code, const std::wstring&) { ended.push_back(code); });
    events.clear();
    notify(*subscribe, "terminated;reason=deactivated");
    EXPECT_EQ(ended, std::vector<long>{0});
    EXPECT_TRUE(members["bob"]->GetDialogs().empty());
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace mdl
