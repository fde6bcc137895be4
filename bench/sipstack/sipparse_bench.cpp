// Parse throughput of our SIP message layer against osip2's parser on the same corpus, like for
// like: both parse the same headers (those osip2 parses into structures: Via, From, To,
// Call-ID, CSeq, Contact, Route, Record-Route, Content-Type, Allow, the authentication headers
// and the rest of its list; every other header stays text on both sides), read the same
// fields, and encode the parsed headers from their parsed form. That ratio is printed first.
// A second, labelled figure has ours write every header back as received, which osip2 cannot
// do: it shows what the stack gains on messages it only forwards or logs, not parsing speed.

#include <benchmark/benchmark.h>

#include <osipparser2/osip_parser.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.h"
#include "sipstack/message/sipmessage.h"

namespace {

// Reads what the stack reads of every message: dialog identifiers, routing, the headers the
// usages look at, and the body type. Max-Forwards, Expires, Event and Supported are text in
// osip2, which reads them as number, number, token and token list too.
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

// Takes the headers osip2 parses into structures for changing, so that ours writes them from
// their parsed form as osip2 does; the others stay as received on both sides.
template <class Header>
void Rebuild(sip::SipMessage& msg, const Header& header) {
    if (msg.exists(header)) {
        benchmark::DoNotOptimize(&msg.header(header));
    }
}

void ParseLikeOsip(sip::SipMessage& msg) {
    Rebuild(msg, sip::h_Vias);
    Rebuild(msg, sip::h_From);
    Rebuild(msg, sip::h_To);
    Rebuild(msg, sip::h_CallId);
    Rebuild(msg, sip::h_CSeq);
    Rebuild(msg, sip::h_Contacts);
    Rebuild(msg, sip::h_Routes);
    Rebuild(msg, sip::h_RecordRoutes);
    Rebuild(msg, sip::h_ContentType);
    Rebuild(msg, sip::h_Accepts);
    Rebuild(msg, sip::h_AcceptEncodings);
    Rebuild(msg, sip::h_AcceptLanguages);
    Rebuild(msg, sip::h_AlertInfos);
    Rebuild(msg, sip::h_Allows);
    Rebuild(msg, sip::h_AuthenticationInfo);
    Rebuild(msg, sip::h_Authorizations);
    Rebuild(msg, sip::h_CallInfos);
    Rebuild(msg, sip::h_ContentEncoding);
    Rebuild(msg, sip::h_ErrorInfos);
    Rebuild(msg, sip::h_ProxyAuthenticates);
    Rebuild(msg, sip::h_ProxyAuthorizations);
    Rebuild(msg, sip::h_WWWAuthenticates);
}

std::size_t ParamSize(osip_list_t* params, const char* name) {
    osip_generic_param_t* param = nullptr;
    osip_generic_param_get_byname(params, const_cast<char*>(name), &param);
    return param && param->gvalue ? std::strlen(param->gvalue) : 0;
}

const char* HeaderText(osip_message_t* msg, const char* name) {
    osip_header_t* header = nullptr;
    osip_message_header_get_byname(msg, name, 0, &header);
    return header && header->hvalue ? header->hvalue : nullptr;
}

std::size_t HeaderNumber(osip_message_t* msg, const char* name) {
    const char* text = HeaderText(msg, name);
    return text ? std::strtoul(text, nullptr, 10) : 0;
}

// The token before any parameter, as ours reads Event.
std::size_t HeaderTokenSize(osip_message_t* msg, const char* name) {
    const char* text = HeaderText(msg, name);
    return text ? std::strcspn(text, " \t;") : 0;
}

// The number of comma-separated tokens, as ours reads Supported.
std::size_t HeaderListSize(osip_message_t* msg, const char* name) {
    const char* text = HeaderText(msg, name);
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    std::size_t count = 1;
    for (; *text != '\0'; ++text) {
        count += *text == ',' ? 1 : 0;
    }
    return count;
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
    n += HeaderNumber(msg, "max-forwards") + HeaderNumber(msg, "expires") +
         HeaderTokenSize(msg, "event") + HeaderListSize(msg, "supported");
    n += msg->content_type && msg->content_type->subtype ? std::strlen(msg->content_type->subtype)
                                                         : 0;
    osip_body_t* body = nullptr;
    osip_message_get_body(msg, 0, &body);
    n += body ? body->length : 0;
    return n;
}

void BM_OursLikeForLike(benchmark::State& state) {
    const auto& corpus = sipbench::Corpus();
    for (auto _ : state) {
        for (const std::string& text : corpus) {
            const auto msg = sip::SipMessage::make(text);
            ParseLikeOsip(*msg);
            benchmark::DoNotOptimize(ReadOurs(*msg));
            benchmark::DoNotOptimize(msg->encode());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus.size()));
}
BENCHMARK(BM_OursLikeForLike);

void BM_OursReceivedText(benchmark::State& state) {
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
BENCHMARK(BM_OursReceivedText);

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

// Keeps each benchmark's throughput for the ratio lines: the median of its repetitions when
// there are several, else its one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (items != run.counters.end() && (median || run.run_type == Run::RT_Iteration)) {
                mThroughput[run.run_name.function_name] = items->second.value;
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
    // Repeated and interleaved by default, so that the load of a shared machine falls on both
    // parsers alike; the command line may say otherwise.
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=7"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                            const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double likeForLike = reporter.throughput("BM_OursLikeForLike");
    const double receivedText = reporter.throughput("BM_OursReceivedText");
    const double osip = reporter.throughput("BM_Osip2");
    if (likeForLike > 0 && osip > 0) {
        std::printf(
            "SIP parse+read+encode, like for like (same headers parsed and read, both encoding "
            "the parsed form): %.0f msg/s ours, %.0f msg/s osip2, ratio %.2f (target >= 1.5)\n",
            likeForLike, osip, likeForLike / osip);
    }
    if (receivedText > 0 && osip > 0) {
        std::printf(
            "Not like for like, ours writing unchanged headers back as received: %.0f msg/s "
            "ours, ratio %.2f to osip2\n",
            receivedText, receivedText / osip);
    }
    benchmark::Shutdown();
    return 0;
}
