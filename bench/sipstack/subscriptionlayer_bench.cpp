// NOTIFYs per second through the whole subscription layer for a presence list over loopback TCP:
// the stack thread reads and frames each multipart/related NOTIFY, the GUI loop's usage manager
// hands it to the list subscription, which reads the RLMI document, gives each member's presence
// entity its new PIDF (read by a listener, as the contact list does) and answers the NOTIFY. The
// notifier is an in-process TCP peer that writes prepared NOTIFYs. Two loads: a 200-member list
// whose every NOTIFY is its full state, and lists of 200 and 2,000 members whose NOTIFYs are
// partial, one member's change each, as a list server sends while members change: their rate
// should not depend on the list's length.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sip_manager/ua/ipresencelistsubscription.h"
#include "sip_manager/ua/presencelistuac.h"
#include "sip_manager/ua/presenceuac.h"
#include "sip_manager/ua/presentity.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "streampeer.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

constexpr int kFullStateMembers = 200;

// A list NOTIFY of version `version` in the dialog of `subscribe` carrying members `first` to
// `first` + `count` - 1; every member's basic status flips with the version, so each NOTIFY
// changes every document it carries.
std::string ListNotify(const sip::SipMessage& subscribe, int version, int first, int count,
                       bool fullState) {
    const std::string basic = version % 2 ? "open" : "closed";
    std::string rlmi =
        "<?xml version=\"1.0\"?><list xmlns=\"urn:ietf:params:xml:ns:rlmi\" "
        "uri=\"sip:friends@lab.test\" version=\"" +
        std::to_string(version) + "\" fullState=\"" + (fullState ? "true" : "false") + "\">";
    std::string parts;
    for (int i = first; i < first + count; ++i) {
        const std::string user = "u" + std::to_string(i);
        rlmi += "<resource uri=\"sip:" + user + "@lab.test\"><name>" + user +
                "</name><instance id=\"i\" state=\"active\" cid=\"" + user + "@x\"/></resource>";
        parts += "--b1\r\nContent-Type: application/pidf+xml\r\nContent-ID: <" + user +
                 "@x>\r\n\r\n<?xml version=\"1.0\"?><presence "
                 "xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:" +
                 user + "@lab.test\"><tuple id=\"t\"><status><basic>" + basic +
                 "</basic></status></tuple></presence>\r\n";
    }
    rlmi += "</list>";
    const std::string body =
        "--b1\r\nContent-Type: application/rlmi+xml\r\nContent-ID: "
        "<list@x>\r\n\r\n" +
        rlmi + "\r\n" + parts + "--b1--\r\n";
    const std::string target = subscribe.header(sip::h_Contacts).front().uri().toString();
    return "NOTIFY " + target + " SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bKb" +
           std::to_string(version) +
           "\r\nMax-Forwards: 70\r\nFrom: " + subscribe.header(sip::h_To).toString() +
           ";tag=rls\r\nTo: " + subscribe.header(sip::h_From).toString() +
           "\r\nCall-ID: " + subscribe.header(sip::h_CallId).value() +
           "\r\nCSeq: " + std::to_string(version) +
           " NOTIFY\r\nEvent: presence\r\nSubscription-State: active;expires=3600\r\n"
           "Require: eventlist\r\nContact: <sip:rls@127.0.0.1;transport=tcp>\r\n"
           "Content-Type: multipart/related;type=\"application/rlmi+xml\";start=\"<list@x>\";"
           "boundary=\"b1\"\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string OkFor(const sip::SipMessage& subscribe) {
    std::string via;
    subscribe.header(sip::h_Vias).front().encode(via);
    return "SIP/2.0 200 OK\r\nVia: " + via +
           "\r\nFrom: " + subscribe.header(sip::h_From).toString() +
           "\r\nTo: " + subscribe.header(sip::h_To).toString() +
           ";tag=rls\r\nCall-ID: " + subscribe.header(sip::h_CallId).value() +
           "\r\nCSeq: " + std::to_string(subscribe.header(sip::h_CSeq).sequence()) +
           " SUBSCRIBE\r\nContact: <sip:rls@127.0.0.1;transport=tcp>\r\nExpires: 3600\r\n"
           "Require: eventlist\r\nContent-Length: 0\r\n\r\n";
}

// A list subscription over loopback TCP to the in-process notifier, answered and ready for
// NOTIFYs; Members() counts the members the list has handed out.
class ListOverTcp {
public:
    ListOverTcp() {
        stack_.GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
        sip::DialogUsageManager& dum = stack_.GetDum();
        sip::MasterProfile& master = *dum.getMasterProfile();
        master.addAllowedMethod(sip::NOTIFY);
        for (const char* type :
             {"application/pidf+xml", "application/rlmi+xml", "multipart/related"}) {
            master.addSupportedMimeType(sip::NOTIFY, sip::Mime(type));
        }
        master.addSupportedOptionTag(sip::Token("eventlist"));
        dum.addClientSubscriptionHandler("presence", &presence_);
        stack_.Run();

        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(peer_.port()) + ";transport=tcp"));
        list_ = lists_.Subscribe(sip::Uri("sip:friends@lab.test"), profile);
        changed_ = list_->ConnectOnListChanged(
            [this](const mdl::IPresenceListSubscription::Entities& added,
                   const mdl::IPresenceListSubscription::Entities&) {
                for (const auto& [uri, entity] : added) {
                    mdl::Presentity* member = entity.get();
                    readers_.emplace_back(member->ConnectDocumentChanged(
                        [this, member] { open += member->IsOpen() ? 1 : 0; }));
                }
            });
        updated_ = list_->ConnectOnUpdated([this] { ++updates_; });
        if (peer_.waitFor([](const auto& messages, int) { return !messages.empty(); })) {
            subscribe_ = sip::SipMessage::make(peer_.messages().front());
            peer_.write({OkFor(*subscribe_)});
        }
    }

    bool Ready() const { return subscribe_ != nullptr; }
    std::string Notify(int version, int first, int count, bool fullState) const {
        return ListNotify(*subscribe_, version, first, count, fullState);
    }
    // Writes `notify` and waits until the list took it.
    bool Deliver(const std::string& notify) {
        const int before = updates_;
        peer_.write({notify});
        return gui_.RunUntil([&] { return updates_ > before; }, 10s);
    }
    std::size_t Members() const { return readers_.size(); }

    int open = 0;

private:
    sipstacktest::StreamPeer peer_{sipstacktest::StreamPeer::Options{}};
    testsupport::VirtualEventLoop gui_;
    mdl::UserAgentStack stack_;
    mdl::PresenceUac presence_{stack_.GetDum()};
    mdl::PresenceListUac lists_{stack_.GetDum()};
    std::shared_ptr<mdl::IPresenceListSubscription> list_;
    std::vector<boost::signals2::scoped_connection> readers_;
    boost::signals2::scoped_connection changed_;
    boost::signals2::scoped_connection updated_;
    int updates_ = 0;
    std::unique_ptr<sip::SipMessage> subscribe_;
};

void Report(benchmark::State& state, const ListOverTcp& list) {
    state.counters["notifies/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["members"] = static_cast<double>(list.Members());
    state.counters["open_seen"] = list.open;
}

// Delivers the NOTIFY `next` makes for each version from `version` + 1 on, timing only its
// delivery, then reports.
void DeliverEach(benchmark::State& state, ListOverTcp& list, int version,
                 const std::function<std::string(int)>& next) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::string notify = next(++version);
        state.ResumeTiming();
        if (!list.Deliver(notify)) {
            state.SkipWithError("a NOTIFY was not taken");
            break;
        }
    }
    Report(state, list);
}

void BM_SubscriptionLayerListNotifiesPerSecondOverTcp(benchmark::State& state) {
    ListOverTcp list;
    if (!list.Ready()) {
        state.SkipWithError("no SUBSCRIBE");
        return;
    }
    DeliverEach(state, list, 0,
                [&](int version) { return list.Notify(version, 0, kFullStateMembers, true); });
}
BENCHMARK(BM_SubscriptionLayerListNotifiesPerSecondOverTcp)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// One member's change at a time in a list of state.range(0) members.
void BM_SubscriptionLayerPartialNotifiesPerSecondOverTcp(benchmark::State& state) {
    const auto members = static_cast<int>(state.range(0));
    ListOverTcp list;
    if (!list.Ready() || !list.Deliver(list.Notify(1, 0, members, true))) {
        state.SkipWithError("the list's full state was not taken");
        return;
    }
    DeliverEach(state, list, 1,
                [&](int version) { return list.Notify(version, version % members, 1, false); });
}
BENCHMARK(BM_SubscriptionLayerPartialNotifiesPerSecondOverTcp)
    ->Arg(200)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
