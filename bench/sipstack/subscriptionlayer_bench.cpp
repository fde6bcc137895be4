// NOTIFYs per second through the whole subscription layer for a 200-member presence list over
// loopback TCP: the stack thread reads and frames each multipart/related NOTIFY, the GUI loop's
// usage manager hands it to the list subscription, which reads the RLMI document, gives each
// member's presence entity its new PIDF (read by a listener, as the contact list does) and
// answers the NOTIFY. The notifier is an in-process TCP peer that writes prepared NOTIFYs.
#include <benchmark/benchmark.h>

#include <chrono>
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

constexpr int kMembers = 200;

// A full-state list NOTIFY of version `version` in the dialog of `subscribe`; every member's
// basic status flips with the version, so each NOTIFY changes every document.
std::string ListNotify(const sip::SipMessage& subscribe, int version) {
    const std::string basic = version % 2 ? "open" : "closed";
    std::string rlmi =
        "<?xml version=\"1.0\"?><list xmlns=\"urn:ietf:params:xml:ns:rlmi\" "
        "uri=\"sip:friends@lab.test\" version=\"" +
        std::to_string(version) + "\" fullState=\"true\">";
    std::string parts;
    for (int i = 0; i < kMembers; ++i) {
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

void BM_SubscriptionLayerListNotifiesPerSecondOverTcp(benchmark::State& state) {
    sipstacktest::StreamPeer peer({});
    testsupport::VirtualEventLoop gui;
    mdl::UserAgentStack stack;
    stack.GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
    sip::DialogUsageManager& dum = stack.GetDum();
    sip::MasterProfile& master = *dum.getMasterProfile();
    master.addAllowedMethod(sip::NOTIFY);
    for (const char* type : {"application/pidf+xml", "application/rlmi+xml", "multipart/related"}) {
        master.addSupportedMimeType(sip::NOTIFY, sip::Mime(type));
    }
    master.addSupportedOptionTag(sip::Token("eventlist"));
    mdl::PresenceUac presence(dum);
    mdl::PresenceListUac lists(dum);
    dum.addClientSubscriptionHandler("presence", &presence);
    stack.Run();

    auto profile = std::make_shared<sip::UserProfile>();
    profile->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
    profile->setOutboundProxy(
        sip::Uri("sip:127.0.0.1:" + std::to_string(peer.port()) + ";transport=tcp"));
    auto list = lists.Subscribe(sip::Uri("sip:friends@lab.test"), profile);
    int updates = 0;
    int open = 0;
    std::vector<boost::signals2::scoped_connection> readers;
    boost::signals2::scoped_connection changed =
        list->ConnectOnListChanged([&](const mdl::IPresenceListSubscription::Entities& added,
                                       const mdl::IPresenceListSubscription::Entities&) {
            for (const auto& [uri, entity] : added) {
                mdl::Presentity* member = entity.get();
                readers.emplace_back(member->ConnectDocumentChanged(
                    [&open, member] { open += member->IsOpen() ? 1 : 0; }));
            }
        });
    boost::signals2::scoped_connection updated = list->ConnectOnUpdated([&] { ++updates; });
    if (!peer.waitFor([](const auto& messages, int) { return !messages.empty(); })) {
        state.SkipWithError("no SUBSCRIBE");
        return;
    }
    auto subscribe = sip::SipMessage::make(peer.messages().front());
    peer.write({OkFor(*subscribe)});

    int version = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string notify = ListNotify(*subscribe, ++version);
        const int before = updates;
        state.ResumeTiming();
        peer.write({notify});
        if (!gui.RunUntil([&] { return updates > before; }, 10s)) {
            state.SkipWithError("a NOTIFY was not taken");
            break;
        }
    }
    state.counters["notifies/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["members"] = static_cast<double>(readers.size());
    state.counters["open_seen"] = open;
}
BENCHMARK(BM_SubscriptionLayerListNotifiesPerSecondOverTcp)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
