// Parse throughput of our SIP message layer against osip2's parser on the same corpus, like for
// like: both parse the same headers (those osip2 parses into structures: Via, From, To,
// Call-ID, CSeq, Contact, Route, Record-Route, Content-Type, Allow, the authentication headers
// and the rest of its list; every other header stays text on both sides), read the same
// fields, and encode the parsed headers from their parsed form. That ratio is printed first.
// A second, labelled figure has ours write every header back as received, which osip2 cannot
// do: it shows what the stack gains on messages it only forwards or logs, not parsing speed.
// The corpus: the hand-written day of traffic, RFC 4475's valid messages and the messages of the
// tests' SIPp scenarios, each kept when both parsers accept it. The sides run in turn in each
// round (the shared harness), over the same passes, in the thread's CPU time. osip2 is Debian's
// package, built at -O2: the goal is judged only when ours is built at that level too (make bench
// does so), lest a compiler's extra effort pass for a faster parser.

#include <benchmark/benchmark.h>

#include <osipparser2/osip_parser.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "interleavedrounds.h"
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

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void OursLikeForLike(const std::string& text) {
    const auto msg = sip::SipMessage::make(text);
    ParseLikeOsip(*msg);
    benchmark::DoNotOptimize(ReadOurs(*msg));
    benchmark::DoNotOptimize(msg->encode());
}

void OursReceivedText(const std::string& text) {
    const auto msg = sip::SipMessage::make(text);
    benchmark::DoNotOptimize(ReadOurs(*msg));
    benchmark::DoNotOptimize(msg->encode());
}

// False when osip2 refuses the message or lacks a header both sides read.
bool Osip2(const std::string& text) {
    osip_message_t* msg = nullptr;
    osip_message_init(&msg);
    const bool parsed = osip_message_parse(msg, text.data(), text.size()) == 0 && msg->to &&
                        msg->to->url && msg->from && msg->call_id && msg->cseq &&
                        osip_list_size(&msg->vias) > 0;
    if (parsed) {
        benchmark::DoNotOptimize(ReadOsip(msg));
        char* encoded = nullptr;
        std::size_t length = 0;
        osip_message_to_str(msg, &encoded, &length);
        benchmark::DoNotOptimize(encoded);
        osip_free(encoded);
    }
    osip_message_free(msg);
    return parsed;
}

// False when ours refuses the message or lacks a header both sides read.
bool OursAccepts(const std::string& text) {
    try {
        const auto msg = sip::SipMessage::make(text);
        if (!msg->exists(sip::h_To) || !msg->exists(sip::h_From) || !msg->exists(sip::h_CallId) ||
            !msg->exists(sip::h_CSeq) || !msg->exists(sip::h_Vias) ||
            msg->header(sip::h_Vias).empty()) {
            return false;
        }
        OursLikeForLike(text);
        OursReceivedText(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

using Side = void (*)(const std::string&);

void OsipSide(const std::string& text) { Osip2(text); }

// Messages per CPU second of each side over `passes` passes of the corpus, the sides taking
// turns pass by pass (the first changing with `round`), so that a change of the machine's load
// falls on all of them alike.
std::vector<double> Throughputs(const std::vector<Side>& sides,
                                const std::vector<std::string>& corpus, int passes, int round) {
    std::vector<double> seconds(sides.size());
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const std::size_t side = (i + static_cast<std::size_t>(round)) % sides.size();
            const double start = ThreadCpuSeconds();
            for (const std::string& text : corpus) sides[side](text);
            seconds[side] += ThreadCpuSeconds() - start;
        }
    }
    std::vector<double> perSecond;
    for (const double s : seconds) {
        perSecond.push_back(static_cast<double>(passes) * static_cast<double>(corpus.size()) / s);
    }
    return perSecond;
}

struct Corpus {
    std::vector<std::string> messages;
    std::map<std::string, int> bySource;
    int refusedByOurs = 0;
    int refusedByOsip2 = 0;
};

// Every message both parsers accept, by where it came from.
Corpus BuildCorpus() {
    Corpus corpus;
    const auto add = [&](const char* source, const std::vector<std::string>& messages) {
        for (const std::string& text : messages) {
            const bool ours = OursAccepts(text);
            const bool osip2 = Osip2(text);
            corpus.refusedByOurs += ours ? 0 : 1;
            corpus.refusedByOsip2 += osip2 ? 0 : 1;
            if (!ours || !osip2) continue;
            corpus.messages.push_back(text);
            ++corpus.bySource[source];
        }
    };
    add("hand-written", sipbench::HandWritten());
    add("RFC 4475 valid", sipbench::Rfc4475Valid(std::string(SIPSTACK_TESTDATA_DIR) + "/rfc4475"));
    add("SIPp scenarios", sipbench::ScenarioMessages(SIPP_SCENARIO_DIR));
    return corpus;
}

}  // namespace

int main() {
    parser_init();
    const Corpus corpus = BuildCorpus();
    std::printf("corpus: %zu messages both parsers accept (", corpus.messages.size());
    for (const auto& [source, count] : corpus.bySource)
        std::printf("%s %d, ", source.c_str(), count);
    std::printf("left out: %d refused by ours, %d by osip2)\n", corpus.refusedByOurs,
                corpus.refusedByOsip2);
    constexpr std::string_view kOsip2Level = "-O2";
    const bool sameLevel = std::string_view(SIPPARSE_OPT_LEVEL) == kOsip2Level;
    std::printf("ours compiled with '%s' (%s), osip2 is Debian's build (%s): %s\n",
                SIPPARSE_CXX_FLAGS, SIPPARSE_OPT_LEVEL, kOsip2Level.data(),
                sameLevel ? "the same level"
                          : "NOT the same level, so no figure below is like for like (make bench "
                            "builds ours at -O2)");
    if (corpus.messages.size() < 50) {
        std::fprintf(stderr, "sipparse bench: fewer than 50 messages in the corpus\n");
        return 1;
    }
    // Passes of the corpus for about 0.5 s of ours in a round.
    const double warm = Throughputs({OursLikeForLike}, corpus.messages, 20, 0).front();
    const int passes = std::max(1, static_cast<int>(0.5 * warm / corpus.messages.size()));
    constexpr const char* kLikeForLike = "ours like for like / osip2";
    constexpr const char* kReceivedText = "ours received text / osip2";
    benchrounds::InterleavedRounds rounds({.rounds = 9});
    rounds.Run([&](int round) {
        const auto perSecond = Throughputs({OursLikeForLike, OsipSide, OursReceivedText},
                                           corpus.messages, passes, round);
        return benchrounds::InterleavedRounds::Figures{
            {"ours like for like msg/s", perSecond[0]},
            {"osip2 msg/s", perSecond[1]},
            {kLikeForLike, perSecond[0] / perSecond[1]},
            {kReceivedText, perSecond[2] / perSecond[1]}};
    });
    std::printf("%s\n", rounds.LoadLine().c_str());
    std::printf(
        "SIP parse+read+encode, like for like (same headers parsed and read, both encoding the "
        "parsed form), ours / osip2 per round: %s (goal >= 1.5): %s\n",
        rounds.Spread(kLikeForLike).c_str(),
        sameLevel ? benchrounds::Verdict(rounds.Median(kLikeForLike) >= 1.5)
                  : "not judged (other optimisation level)");
    std::printf(
        "Not like for like, ours writing unchanged headers back as received, ours / osip2: %s\n",
        rounds.Spread(kReceivedText).c_str());
    return 0;
}
