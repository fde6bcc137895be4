// Parse throughput of our SIP message layer against osip2's parser on the same corpus. The
// workload is the same for both: parse, read every header the stack uses, encode. Prints the
// ratio of the two throughputs at the end.
#include <benchmark/benchmark.h>

#include <osipparser2/osip_parser.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "corpus.h"
#include "sipstack/message/sipmessage.h"

namespace {

// Reads what the stack reads of every message: dialog identifiers, routing, the headers the
// usages look at, and the body type.
std::size_t ReadOurs(const sip::SipMessage& msg) {
    std::size_t n = msg.header(sip::h_To).uri().user().size() +
                    msg.header(sip::h_To).param(sip::p_tag).size() +
                    msg.header(sip::h_From).param(sip::p_tag).size() +
                    msg.header(sip::h_CallId).value().size() + msg.header(sip::h_CSeq).sequence() +
                    msg.header(sip::h_Vias).front().param(sip::p_branch).size();
    for (const sip::NameAddr& contact : msg.header(sip::h_Contacts)) {
        n += contact.uri().host().size();
    }
    for (const sip::NameAddr& route : msg.header(sip::h_RecordRoutes)) {
        n += route.uri().host().size();
    }
    n += msg.exists(sip::h_MaxForwards) ? msg.header(sip::h_MaxForwards).value() : 0;
    n += msg.exists(sip::h_Expires) ? msg.header(sip::h_Expires).value() : 0;
    n += msg.exists(sip::h_Event) ? msg.header(sip::h_Event).value().size() : 0;
    n += msg.header(sip::h_Supporteds).size();
    n += msg.exists(sip::h_ContentType) ? msg.header(sip::h_ContentType).subType().size() : 0;
    n += msg.getBody().size();
    return n;
}

std::size_t ParamSize(osip_list_t* params, const char* name) {
    osip_generic_param_t* param = nullptr;
    osip_generic_param_get_byname(params, const_cast<char*>(name), &param);
    return param && param->gvalue ? std::strlen(param->gvalue) : 0;
}

std::size_t HeaderSize(osip_message_t* msg, const char* name) {
    osip_header_t* header = nullptr;
    osip_message_header_get_byname(msg, name, 0, &header);
    return header && header->hvalue ? std::strlen(header->hvalue) : 0;
}

std::size_t ReadOsip(osip_message_t* msg) {
    std::size_t n = (msg->to->url->username ? std::strlen(msg->to->url->username) : 0) +
                    ParamSize(&msg->to->gen_params, "tag") +
                    ParamSize(&msg->from->gen_params, "tag") + std::strlen(msg->call_id->number) +
                    std::strtoul(msg->cseq->number, nullptr, 10);
    auto* via = static_cast<osip_via_t*>(osip_list_get(&msg->vias, 0));
    n += ParamSize(&via->via_params, "branch");
    for (int i = 0; i < osip_list_size(&msg->contacts); ++i) {
        auto* contact = static_cast<osip_contact_t*>(osip_list_get(&msg->contacts, i));
        n += contact->url && contact->url->host ? std::strlen(contact->url->host) : 0;
    }
    for (int i = 0; i < osip_list_size(&msg->record_routes); ++i) {
        auto* route = static_cast<osip_record_route_t*>(osip_list_get(&msg->record_routes, i));
        n += route->url && route->url->host ? std::strlen(route->url->host) : 0;
    }
    n += HeaderSize(msg, "max-forwards") + HeaderSize(msg, "expires") + HeaderSize(msg, "event") +
         HeaderSize(msg, "supported");
    n += msg->content_type && msg->content_type->subtype ? std::strlen(msg->content_type->subtype)
                                                         : 0;
    osip_body_t* body = nullptr;
    osip_message_get_body(msg, 0, &body);
    n += body ? body->length : 0;
    return n;
}

void BM_Ours(benchmark::State& state) {
    const auto& corpus = sipbench::Corpus();
    for (auto _ : state) {
        for (const std::string& text : corpus) {
            const auto msg = sip::SipMessage::make(text);
            benchmark::DoNotOptimize(ReadOurs(*msg));
            benchmark::DoNotOptimize(msg->encode());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_Ours);

void BM_Osip2(benchmark::State& state) {
    const auto& corpus = sipbench::Corpus();
    for (auto _ : state) {
        for (const std::string& text : corpus) {
            osip_message_t* msg = nullptr;
            osip_message_init(&msg);
            if (osip_message_parse(msg, text.data(), text.size()) != 0) {
                state.SkipWithError("osip2 could not parse the corpus");
            }
            benchmark::DoNotOptimize(ReadOsip(msg));
            char* encoded = nullptr;
            std::size_t length = 0;
            osip_message_to_str(msg, &encoded, &length);
            benchmark::DoNotOptimize(encoded);
            osip_free(encoded);
            osip_message_free(msg);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_Osip2);

// Keeps each benchmark's throughput for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) {
                mThroughput[run.benchmark_name()] = items->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double throughput(const std::string& name) const {
        const auto found = mThroughput.find(name);
        return found == mThroughput.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> mThroughput;
};

}  // namespace

int main(int argc, char** argv) {
    parser_init();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.throughput("BM_Ours");
    const double osip = reporter.throughput("BM_Osip2");
    if (ours > 0 && osip > 0) {
        std::printf(
            "SIP parse+read+encode: %.0f msg/s ours, %.0f msg/s osip2, ratio %.2f (target >= "
            "1.5)\n",
            ours, osip, ours / osip);
    }
    benchmark::Shutdown();
    return 0;
}
