// Presence entities: the questions asked of the latest document, and the presence subscription
// that feeds one from NOTIFYs.
#include "sip_manager/ua/presentity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sip_manager/bodies/dialoginfocontents.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/ua/ipresentityfollower.h"
#include "sip_manager/ua/isubscription.h"
#include "sip_manager/ua/presenceuac.h"
#include "subscriptionfixture.h"

namespace mdl {
namespace {

// One tuple with an open status, enough to turn `IsOpen` true in the subscription test.
const std::string kOpenPresence =
    "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
    "entity=\"sip:bob@example.com\"><tuple id=\"t1\"><status><basic>open</basic></status>"
    "</tuple></presence>";

// Works on an entity without any subscription: documents are built in memory and handed over
// directly.
class PresentityTest : public ::testing::Test {
protected:
    // Gives the entity a document built by `build`.
    template <class Build>
    void document(Build build) {
        // Each call starts from an empty document, so nothing set by an earlier call remains.
        // `doc` is gone when this function returns, yet the tests question the entity afterwards,
        // so the entity must not depend on the caller's object.
        PidfContents doc;
        build(doc);
        entity.SetDocument(&doc);
    }
    void person(const std::function<void(PidfData&)>& fill) {
        document([&](PidfContents& doc) { fill(*doc.NewData()); });
    }

    Presentity entity{sip::Uri("sip:bob@example.com")};
};

TEST_F(PresentityTest, ANewEntityAnswersNothing) {
    EXPECT_EQ(entity.GetActivity(), L"");
    EXPECT_EQ(entity.GetNote(), L"");
    EXPECT_FALSE(entity.IsOpen());
    EXPECT_FALSE(entity.IsIdle());
    EXPECT_FALSE(entity.IsAddable());
    EXPECT_FALSE(entity.SupportsIntercom());
    // Filled beforehand to show that a getter which returns false leaves its output parameter
    // alone.
    std::wstring text = L"untouched";
    EXPECT_FALSE(entity.GetExchangeText(text));
    EXPECT_EQ(text, L"untouched");
    PidfField field;
    EXPECT_FALSE(entity.GetField(L"vCard:EMAIL", field));
}

TEST_F(PresentityTest, ABodyThatIsNoReadablePresenceDocumentIsRefusedAndTheDocumentStays) {
    person([](PidfData& data) { data.SetNote(L"at lunch"); });
    int changes = 0;
    boost::signals2::scoped_connection c = entity.ConnectDocumentChanged([&] { ++changes; });
    DialogInfoContents dialogInfo;
    EXPECT_THROW(entity.SetDocument(&dialogInfo), ISubscription::UnknownMediaTypeException);
    EXPECT_THROW(entity.SetDocument(nullptr), ISubscription::UnknownMediaTypeException);
    // Constructing contents from a broken text does not throw; the body is parsed later. The error
    // therefore surfaces inside `SetDocument`, which has to read the document before it gives up
    // the old one.
    const PidfContents cutShort(
        sip::HeaderFieldValue("<presence xmlns=\"urn:ietf:params:xml:ns:pidf\""),
        PidfContents::GetStaticType());
    EXPECT_THROW(entity.SetDocument(&cutShort), PidfContents::ParseException);
    // All three refusals together must leave no trace: no signal, and the note from the first
    // document is still there.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(entity.GetNote(), L"at lunch");
}

// A follower that notes what it is told and may act on the entity when told.
struct NotingFollower final : IPresentityFollower {
    // The log is held by reference and shared between followers, which is what makes the order
    // among them visible. It must outlive them.
    NotingFollower(std::string n, std::vector<std::string>& log) : name(std::move(n)), told(log) {}
    void OnPresentityDocument() override { Note("document"); }
    void OnPresentitySubscriptionSignal(long code, const std::wstring&) override {
        Note("end " + std::to_string(code));
    }
    void Note(const std::string& what) {
        // Logged before `act` runs, so whatever the action does to the entity comes after this
        // follower's own line.
        told.push_back(name + " " + what);
        if (act) act();
    }

    std::string name;
    std::vector<std::string>& told;
    std::function<void()> act;
};

TEST_F(PresentityTest, FollowersAreToldInTurnBeforeListenersAndMayComeOrGoMeanwhile) {
    using Told = std::vector<std::string>;
    Told told;
    NotingFollower a("a", told), b("b", told), c("c", told);
    entity.AddFollower(a);
    entity.AddFollower(b);
    boost::signals2::scoped_connection document =
        entity.ConnectDocumentChanged([&] { told.push_back("listener"); });
    boost::signals2::scoped_connection ended =
        entity.ConnectSubscriptionSignal([&](long code, const std::wstring&) {
            told.push_back("listener end " + std::to_string(code));
        });

    // The new follower arrives while `a` is being told and `b` is still to come. A round reaches
    // only those who were followers when it began, so `c` is missing from this one.
    a.act = [&] {
        entity.AddFollower(c);
        a.act = nullptr;
    };
    person([](PidfData& data) { data.SetNote(L"in"); });
    EXPECT_EQ(told, (Told{"a document", "b document", "listener"})) << "c waits for the next";
    told.clear();

    // The order is now a, b, c. `b` removes `c` before its turn, so `c` hears nothing of the 481,
    // and removes itself while its own call is still running.
    b.act = [&] {
        entity.RemoveFollower(c);
        entity.RemoveFollower(b);
    };
    entity.FireSubscriptionSignal(481, L"gone");
    EXPECT_EQ(told, (Told{"a end 481", "b end 481", "listener end 481"}))
        << "c left before its turn";
    told.clear();

    // A last round shows that both removals lasted: only `a` and the listener are left.
    person([](PidfData& data) { data.SetNote(L"out"); });
    EXPECT_EQ(told, (Told{"a document", "listener"}));
}

TEST_F(PresentityTest, TheExchangeTextSplitsAtItsBraces) {
    struct Case {
        std::wstring exchange;
        bool hasText;
        std::wstring text;
        bool hasParameters;
        std::wstring parameters;
    };
    // The text ends at the first '{' that has a '}' after it, and the parameters end at the first
    // such '}'. So "a{b}c}" gives "a" and "b" and drops the rest, while "a}b{c" has no closing
    // brace after the opening one and stays whole. An empty text, as in "{x}", still counts as
    // present.
    for (const Case& c :
         {Case{L"busy{until 5}", true, L"busy", true, L"until 5"},
          Case{L"{x}", true, L"", true, L"x"}, Case{L"plain", true, L"plain", false, L""},
          Case{L"a}b{c", true, L"a}b", false, L""}, Case{L"a{b}c}", true, L"a", true, L"b"}}) {
        // Narrowing character by character is enough for the trace, since the cases are plain
        // ASCII.
        SCOPED_TRACE(std::string(c.exchange.begin(), c.exchange.end()));
        person([&](PidfData& data) { data.SetExchange(c.exchange); });
        std::wstring text;
        std::wstring parameters;
        EXPECT_EQ(entity.GetExchangeText(text), c.hasText);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(entity.GetExchangeParameters(parameters), c.hasParameters);
        EXPECT_EQ(parameters, c.parameters);
    }
}

TEST_F(PresentityTest, CollaborationNeedsTheFlagAndAKnownCapability) {
    struct Case {
        std::optional<bool> flag;
        std::optional<std::wstring> capability;
        bool capable;
    };
    for (const Case& c :
         {Case{true, L"FULL_COLLABORATION", true}, Case{true, L"PARTIAL_COLLABORATION", true},
          Case{true, L"NONE", false}, Case{true, std::nullopt, false},
          Case{std::nullopt, L"FULL_COLLABORATION", false},
          Case{false, L"FULL_COLLABORATION", false}}) {
        person([&](PidfData& data) {
            // The setters are skipped for `nullopt`, so an absent flag is tested separately from
            // one that is false.
            if (c.flag) data.SetCollaboration(*c.flag);
            if (c.capability) data.SetCollaborationCapability(*c.capability);
        });
        EXPECT_EQ(entity.IsCollaborationCapable(), c.capable);
    }
}

TEST_F(PresentityTest, IdleComesFromTheDevicesOfMessagingTuples) {
    // A tuple names its device by id only; the device itself is a separate entry in the document,
    // and the two are matched through that id.
    auto tuple = [](const std::wstring& id, const std::wstring& device) {
        PidfTuple t(id);
        t.SetMessaging(true);
        t.SetDeviceId(device);
        return t;
    };
    auto device = [](const std::wstring& id, bool idle) {
        PidfDevice d(id);
        d.SetDeviceId(id);
        d.SetIdle(idle);
        return d;
    };
    document([&](PidfContents& doc) {
        doc.AddTuple(L"t1", tuple(L"t1", L"d1"));
        doc.AddDevice(L"d1", device(L"d1", true));
    });
    EXPECT_TRUE(entity.IsIdle());
    // Two messaging tuples on two devices, d1 idle and d2 not: a single device in use is enough to
    // make the entity not idle.
    document([&](PidfContents& doc) {
        doc.AddTuple(L"t1", tuple(L"t1", L"d1"));
        doc.AddDevice(L"d1", device(L"d1", true));
        doc.AddTuple(L"t2", tuple(L"t2", L"d2"));
        doc.AddDevice(L"d2", device(L"d2", false));
    });
    EXPECT_FALSE(entity.IsIdle()) << "one device in use";
    // t2 points to an id that no device has, so only d1 decides, and it is idle.
    document([&](PidfContents& doc) {
        doc.AddTuple(L"t1", tuple(L"t1", L"d1"));
        doc.AddDevice(L"d1", device(L"d1", true));
        doc.AddTuple(L"t2", tuple(L"t2", L"nowhere"));
    });
    EXPECT_TRUE(entity.IsIdle()) << "a tuple without its device is ignored";
    // An idle device alone does not count, because idleness is reached through messaging tuples
    // and there are none.
    document([&](PidfContents& doc) { doc.AddDevice(L"d1", device(L"d1", true)); });
    EXPECT_FALSE(entity.IsIdle()) << "no messaging tuple";
}

TEST_F(PresentityTest, TheIntercomUriIsTheLastTupleContactThatSaysSoExactly) {
    auto tuple = [](const std::wstring& id, const std::string& contact) {
        PidfTuple t(id);
        t.SetContact(sip::Uri(contact));
        return t;
    };
    // Tuple c comes last but says "TRUE", and the value is compared with its case, so b is the
    // last match and "two" is the answer. With c alone there is no match at all.
    document([&](PidfContents& doc) {
        doc.AddTuple(L"a", tuple(L"a", "sip:one@example.com;intercom=true"));
        doc.AddTuple(L"b", tuple(L"b", "sip:two@example.com;intercom=true"));
        doc.AddTuple(L"c", tuple(L"c", "sip:three@example.com;intercom=TRUE"));
    });
    sip::Uri uri;
    ASSERT_TRUE(entity.GetIntercomUri(uri));
    EXPECT_EQ(uri.user(), "two");
    document([&](PidfContents& doc) {
        doc.AddTuple(L"c", tuple(L"c", "sip:three@example.com;intercom=TRUE"));
    });
    EXPECT_FALSE(entity.SupportsIntercom());
}

TEST_F(PresentityTest, OneOpenTupleMakesTheEntityOpen) {
    // Covers an open tuple, a closed one and one that says nothing about its status; neither of
    // the others cancels the open one.
    document([](PidfContents& doc) {
        PidfTuple open(L"a");
        open.SetOpen(true);
        PidfTuple closed(L"b");
        closed.SetOpen(false);
        doc.AddTuple(L"a", open);
        doc.AddTuple(L"b", closed);
        doc.AddTuple(L"c", PidfTuple(L"c"));
    });
    EXPECT_TRUE(entity.IsOpen());
    EXPECT_FALSE(entity.SupportsSms());
}

class PresentitySubscriptionTest : public testing::SubscriptionFixture {
protected:
    // `uac` is already constructed when this body runs, so its address can be registered, and
    // every test finds the handler in place before it subscribes.
    PresentitySubscriptionTest() { dum.addClientSubscriptionHandler("presence", &uac); }

    PresenceUac uac{dum};
};

TEST_F(PresentitySubscriptionTest, ANotifyReplacesTheDocumentAfterTheUpdatedSignal) {
    std::shared_ptr<PresentitySubscription> bob =
        uac.Subscribe(sip::Uri("sip:bob@example.com"), profile);
    auto subscribe = sent();
    EXPECT_EQ(subscribe->header(sip::h_Accepts).front(), sip::Mime("application", "pidf+xml"));
    answer(*subscribe, 200);
    std::vector<std::string> events;
    // Both listeners ask `IsOpen` from inside the signal, which records the document in force at
    // that moment. For the first NOTIFY the line is plain "updated", since no document is there
    // yet, and then "open" once it has been replaced.
    boost::signals2::scoped_connection updated = bob->ConnectOnUpdated(
        [&] { events.push_back(bob->IsOpen() ? "updated, was open" : "updated"); });
    boost::signals2::scoped_connection changed =
        bob->ConnectDocumentChanged([&] { events.push_back(bob->IsOpen() ? "open" : "closed"); });
    boost::signals2::scoped_connection ended =
        bob->ConnectSubscriptionSignal([&](long code, const std::wstring&) {
            events.push_back("subscription " + std::to_string(code));
        });

    // `notify` returns the status with which the NOTIFY was answered.
    EXPECT_EQ(notify(*subscribe, "active", "application/pidf+xml", kOpenPresence), 200);
    EXPECT_EQ(events, (std::vector<std::string>{"updated", "open"}));
    events.clear();
    // A body of another type is refused with 415. The document-changed listener stays silent, so
    // the earlier open state is what the updated signal still sees.
    EXPECT_EQ(notify(*subscribe, "active", "application/dialog-info+xml", "<dialog-info/>"), 415);
    EXPECT_EQ(events, std::vector<std::string>{"updated, was open"})
        << "the updated signal has fired, the document stays";
    EXPECT_TRUE(bob->IsOpen());
    events.clear();
    // No body after a refresh: the server holds the subscription, so the wait for a NOTIFY is
    // over, but a presence NOTIFY needs a document.
    bob->RequestRefresh(0);
    // Time is moved on before `sent()` takes the refreshing SUBSCRIBE. Its 200 alone does not end
    // the wait, as the next check shows; only the NOTIFY does, even though that one is refused.
    advance(std::chrono::milliseconds(10));
    answer(*sent(), 200);
    ASSERT_TRUE(bob->IsAwaitingNotify());
    EXPECT_EQ(notify(*subscribe, "active;expires=600"), 415);
    EXPECT_EQ(events, std::vector<std::string>{"updated, was open"});
    EXPECT_FALSE(bob->IsAwaitingNotify());
    EXPECT_TRUE(bob->IsOpen());
    events.clear();
    // The type is right but the XML is broken, which is answered with 400 and not with the 415 for
    // a missing or foreign body.
    EXPECT_EQ(notify(*subscribe, "active", "application/pidf+xml", "<presence><tuple>"), 400);
    EXPECT_EQ(events, std::vector<std::string>{"updated, was open"})
        << "a document that does not read is refused at once";
    EXPECT_TRUE(bob->IsOpen());
    events.clear();
    // A terminating NOTIFY needs no document: it is accepted with 200 although it has no body, and
    // it fires the subscription signal with code 0 instead of the updated signal.
    EXPECT_EQ(notify(*subscribe, "terminated;reason=noresource"), 200);
    EXPECT_EQ(events, std::vector<std::string>{"subscription 0"});
    EXPECT_TRUE(bob->IsOpen()) << "the document outlives the subscription";
}

}  // namespace
}  // namespace mdl
