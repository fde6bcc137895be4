// NOTIFYs of a 200-member presence list (RFC 4662) through the stack over loopback TCP: an
// in-process resource list server writes them, the usage manager (on a GUI loop, transactions
// and transports on the stack thread) parses each one, hands it to the subscription's handler,
// which reads every part of the multipart/related body, and answers it 200.
// - full state: each NOTIFY carries the RLMI document and all 200 members' PIDF documents;
// - partial state: each NOTIFY carries the RLMI document and one member's PIDF.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/dum/clientsubscriptionhandler.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/multipartrelatedcontents.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "streampeer.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMembers = 200;
// NOTIFYs written in one go per iteration, as a server flushing its queue does.
constexpr int kBatch = 20;

// Reads every part of each list NOTIFY, as a list subscription does, and lets the stack answer.
class ListReader : public sip::ClientSubscriptionHandler {
public:
    void onUpdateActive(sip::ClientSubscriptionHandle, const sip::SipMessage& notify,
                        bool) override {
        const auto* related =
            dynamic_cast<const sip::MultipartRelatedContents*>(notify.getContents());
        if (related == nullptr) {
            ++malformed;
        } else {
            for (const auto& part : related->parts()) {
                bytes += part->getBodyData().size();
            }
            parts += related->parts().size();
        }
        ++notifies;
    }

    long notifies = 0;
    long malformed = 0;
    std::size_t parts = 0;
    std::size_t bytes = 0;
};

std::string Member(int i) { return "sip:member" + std::to_string(i) + "@lab.test"; }

std::string Pidf(int i, int version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<presence "
           "xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"" +
           Member(i) + "\"><tuple id=\"t" + std::to_string(i) + "\"><status><basic>" +
           (version % 2 == 0 ? "open" : "closed") + "</basic></status><note>version " +
           std::to_string(version) + "</note></tuple></presence>\r\n";
}

// The body of one list NOTIFY: RLMI first, then the PIDF of `first`..`last` (RFC 4662 5).
std::string ListBody(int version, int first, int last) {
    std::string rlmi =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list "
        "xmlns=\"urn:ietf:params:xml:ns:rlmi\" uri=\"sip:friends@lab.test\" "
        "version=\"" +
        std::to_string(version) + "\" fullState=\"" +
        (first == 0 && last == kMembers - 1 ? "true" : "false") + "\">";
    std::string parts;
    for (int i = first; i <= last; ++i) {
        const std::string cid = "m" + std::to_string(i) + "v" + std::to_string(version);
        rlmi += "<resource uri=\"" + Member(i) + "\"><instance id=\"i" + std::to_string(i) +
                "\" state=\"active\" cid=\"" + cid + "\"/></resource>";
        parts += "--bnd\r\nContent-ID: <" + cid +
                 ">\r\nContent-Type: application/pidf+xml\r\n\r\n" + Pidf(i, version);
    }
    rlmi += "</list>\r\n";
    return "--bnd\r\nContent-ID: <rlmi" + std::to_string(version) +
           ">\r\nContent-Type: application/rlmi+xml\r\n\r\n" + rlmi + parts + "--bnd--\r\n";
}

// The resource list server's side of the dialog the agent's SUBSCRIBE made.
class ListServer {
public:
    ListServer() : mPeer({}) {}

    std::uint16_t port() const { return mPeer.port(); }

    // Answers the SUBSCRIBE the peer received with 200.
    bool accept() {
        if (!mPeer.waitFor([](const auto& messages, int) { return !messages.empty(); })) {
            return false;
        }
        mSubscribe = sip::SipMessage::make(mPeer.messages().front());
        std::string via;
        mSubscribe->header(sip::h_Vias).front().encode(via);
        mPeer.write({"SIP/2.0 200 OK\r\nVia: " + via +
                     "\r\nFrom: " + mSubscribe->header(sip::h_From).toString() +
                     "\r\nTo: " + mSubscribe->header(sip::h_To).toString() +
                     ";tag=rls\r\nCall-ID: " + mSubscribe->header(sip::h_CallId).value() +
                     "\r\nCSeq: " + std::to_string(mSubscribe->header(sip::h_CSeq).sequence()) +
                     " SUBSCRIBE\r\nContact: <sip:rls@127.0.0.1:" + std::to_string(port()) +
                     ";transport=tcp>\r\nRequire: eventlist\r\nExpires: 3600\r\n"
                     "Content-Length: 0\r\n\r\n"});
        return true;
    }

    // One NOTIFY in the dialog with `body`.
    std::string notify(const std::string& body) {
        ++mCSeq;
        return "NOTIFY " + mSubscribe->header(sip::h_Contacts).front().uri().toString() +
               " SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" + std::to_string(port()) +
               ";branch=z9hG4bKrls" + std::to_string(mCSeq) +
               "\r\nMax-Forwards: 70\r\nFrom: <sip:friends@lab.test>;tag=rls\r\nTo: " +
               mSubscribe->header(sip::h_From).toString() +
               "\r\nCall-ID: " + mSubscribe->header(sip::h_CallId).value() +
               "\r\nCSeq: " + std::to_string(mCSeq) +
               " NOTIFY\r\nContact: <sip:rls@127.0.0.1:" + std::to_string(port()) +
               ";transport=tcp>\r\nEvent: presence\r\nSubscription-State: "
               "active;expires=3600\r\nRequire: eventlist\r\nContent-Type: "
               "multipart/related;type=\"application/rlmi+xml\";start=\"<rlmi>\";"
               "boundary=\"bnd\"\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    void write(const std::vector<std::string>& pieces) { mPeer.write(pieces); }

private:
    sipstacktest::StreamPeer mPeer;
    std::unique_ptr<sip::SipMessage> mSubscribe;
    unsigned mCSeq = 0;
};

// The user agent's wiring for list subscriptions, subscribed to the server's list.
class Watcher {
public:
    explicit Watcher(std::uint16_t serverPort) {
        sip::DialogUsageManager& dum = mStack.GetDum();
        mStack.GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
        dum.getMasterProfile()->addAllowedMethod(sip::NOTIFY);
        dum.getMasterProfile()->addSupportedMimeType(sip::NOTIFY,
                                                     sip::Mime("multipart", "related"));
        dum.getMasterProfile()->addSupportedOptionTag(sip::Token("eventlist"));
        dum.addClientSubscriptionHandler("presence", &reader);
        mStack.Run();
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(serverPort) + ";transport=tcp"));
        auto subscribe = dum.makeSubscription(sip::NameAddr("sip:friends@lab.test"), profile,
                                              "presence", 3600, nullptr);
        subscribe->header(sip::h_Accepts).push_back(sip::Mime("multipart", "related"));
        dum.send(subscribe);
    }

    bool awaitNotifies(long count) {
        return mGui.RunUntil([&] { return reader.notifies >= count; }, 20s);
    }

    ListReader reader;

private:
    testsupport::VirtualEventLoop mGui;
    mdl::UserAgentStack mStack;
};

void RunList(benchmark::State& state, bool fullState) {
    ListServer server;
    Watcher watcher(server.port());
    if (!server.accept()) {
        state.SkipWithError("no SUBSCRIBE");
        return;
    }
    int version = 0;
    for (auto _ : state) {
        std::vector<std::string> batch;
        for (int i = 0; i < kBatch; ++i) {
            ++version;
            const int member = version % kMembers;
            batch.push_back(server.notify(fullState ? ListBody(version, 0, kMembers - 1)
                                                    : ListBody(version, member, member)));
        }
        const long before = watcher.reader.notifies;
        server.write(batch);
        if (!watcher.awaitNotifies(before + kBatch)) {
            state.SkipWithError("NOTIFYs not delivered");
            break;
        }
    }
    state.counters["notifies/s"] = benchmark::Counter(static_cast<double>(watcher.reader.notifies),
                                                      benchmark::Counter::kIsRate);
    state.counters["parts/notify"] =
        watcher.reader.notifies == 0
            ? 0
            : static_cast<double>(watcher.reader.parts) / watcher.reader.notifies;
    state.counters["malformed"] = watcher.reader.malformed;
}

void BM_FullStateListNotifiesOverTcp(benchmark::State& state) { RunList(state, true); }
BENCHMARK(BM_FullStateListNotifiesOverTcp)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

void BM_PartialListNotifiesOverTcp(benchmark::State& state) { RunList(state, false); }
BENCHMARK(BM_PartialListNotifiesOverTcp)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace
