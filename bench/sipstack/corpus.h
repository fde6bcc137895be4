#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sipbench {

// A day's traffic of a desktop client in miniature: registration, a call with SDP and its
// responses, presence NOTIFYs, instant messages, and a transfer.
inline const std::vector<std::string>& HandWritten() {
    static const std::vector<std::string> messages = {
        "REGISTER sip:registrar.biloxi.com SIP/2.0\r\n"
        "Via: SIP/2.0/TLS bobspc.biloxi.com:5061;branch=z9hG4bKnashds7;rport\r\n"
        "Max-Forwards: 70\r\n"
        "To: Bob <sip:bob@biloxi.com>\r\n"
        "From: Bob <sip:bob@biloxi.com>;tag=456248\r\n"
        "Call-ID: 843817637684230@998sdasdh09\r\n"
        "CSeq: 1826 REGISTER\r\n"
        "Contact: "
        "<sip:bob@192.0.2.4;transport=tls;tinstance=f81d4fae>;+sip.instance=\"<urn:uuid:f81d4fae-"
        "7dec-11d0-a765-00a0c91e6bf6>\";reg-id=1;expires=7200\r\n"
        "Supported: path, outbound, gruu\r\n"
        "Authorization: Digest "
        "username=\"bob\",realm=\"biloxi.com\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri="
        "\"sip:biloxi.com\",response=\"6629fae49393a05397450978507c4ef1\",algorithm=MD5\r\n"
        "User-Agent: Dialcraft/0.1\r\n"
        "Expires: 7200\r\n"
        "Content-Length: 0\r\n"
        "\r\n",
        "SIP/2.0 200 OK\r\n"
        "Via: SIP/2.0/TLS "
        "bobspc.biloxi.com:5061;branch=z9hG4bKnashds7;rport=5061;received=192.0.2.4\r\n"
        "To: Bob <sip:bob@biloxi.com>;tag=2493k59kd\r\n"
        "From: Bob <sip:bob@biloxi.com>;tag=456248\r\n"
        "Call-ID: 843817637684230@998sdasdh09\r\n"
        "CSeq: 1826 REGISTER\r\n"
        "Contact: "
        "<sip:bob@192.0.2.4;transport=tls;tinstance=f81d4fae>;expires=3600;pub-gruu=\"sip:bob@"
        "biloxi.com;gr=urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6\"\r\n"
        "Service-Route: <sip:proxy.biloxi.com;lr>\r\n"
        "Path: <sip:edge.biloxi.com;lr;ob>\r\n"
        "Date: Sat, 13 Nov 2010 23:29:00 GMT\r\n"
        "Content-Length: 0\r\n"
        "\r\n",
        "INVITE sip:bob@biloxi.com SIP/2.0\r\n"
        "Via: SIP/2.0/TLS pc33.atlanta.com:5061;branch=z9hG4bK776asdhds\r\n"
        "Max-Forwards: 70\r\n"
        "To: Bob <sip:bob@biloxi.com>\r\n"
        "From: Alice <sip:alice@atlanta.com>;tag=1928301774\r\n"
        "Call-ID: a84b4c76e66710@pc33.atlanta.com\r\n"
        "CSeq: 314159 INVITE\r\n"
        "Contact: <sip:alice@pc33.atlanta.com;transport=tls>\r\n"
        "Allow: INVITE, ACK, CANCEL, BYE, REFER, NOTIFY, INFO, OPTIONS\r\n"
        "Supported: timer, replaces, join\r\n"
        "Session-Expires: 1800;refresher=uac\r\n"
        "Min-SE: 90\r\n"
        "P-Asserted-Identity: \"Alice\" <sip:alice@atlanta.com>\r\n"
        "X-Orlisk-Session-Id: 6a4f0c1e-1f54-4b2c-9a3e-0c5d8b6f2e11\r\n"
        "X-Orlisk-DTMF: OOB-Supported\r\n"
        "Content-Type: application/sdp\r\n"
        "Content-Length: 390\r\n"
        "\r\n"
        "v=0\r\n"
        "o=OrliskDialcraft+ 3960431890 3960431891 IN IP4 192.0.2.10\r\n"
        "s=Orlisk Dialcraft+\r\n"
        "c=IN IP4 192.0.2.10\r\n"
        "t=0 0\r\n"
        "m=audio 49170 RTP/SAVP 96 9 0 8 101\r\n"
        "a=rtpmap:96 opus/48000/2\r\n"
        "a=fmtp:96 useinbandfec=1\r\n"
        "a=rtpmap:9 G722/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\n"
        "a=fmtp:101 0-15\r\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
        "inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj|2^31\r\n"
        "a=ptime:20\r\n"
        "a=sendrecv\r\n",
        "SIP/2.0 180 Ringing\r\n"
        "Via: SIP/2.0/TLS pc33.atlanta.com:5061;branch=z9hG4bK776asdhds;received=192.0.2.1\r\n"
        "Record-Route: <sip:proxy.biloxi.com;lr>, <sip:edge.atlanta.com;lr>\r\n"
        "To: Bob <sip:bob@biloxi.com>;tag=a6c85cf\r\n"
        "From: Alice <sip:alice@atlanta.com>;tag=1928301774\r\n"
        "Call-ID: a84b4c76e66710@pc33.atlanta.com\r\n"
        "CSeq: 314159 INVITE\r\n"
        "Contact: <sip:bob@192.0.2.4;transport=tls>\r\n"
        "Content-Length: 0\r\n"
        "\r\n",
        "NOTIFY sip:alice@pc33.atlanta.com;transport=tls SIP/2.0\r\n"
        "Via: SIP/2.0/TLS proxy.atlanta.com:5061;branch=z9hG4bK4cd42a\r\n"
        "Max-Forwards: 69\r\n"
        "To: <sip:alice@atlanta.com>;tag=xfg9\r\n"
        "From: <sip:bob@biloxi.com>;tag=zpNctbZq\r\n"
        "Call-ID: 7a9cbec02ceef655@pc33.atlanta.com\r\n"
        "CSeq: 997935769 NOTIFY\r\n"
        "Contact: <sip:presence.biloxi.com;transport=tls>\r\n"
        "Event: presence\r\n"
        "Subscription-State: active;expires=3599\r\n"
        "Content-Type: application/pidf+xml\r\n"
        "Content-Length: 211\r\n"
        "\r\n"
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:bob@biloxi.com\">"
        "<tuple id=\"t1\"><status><basic>open</basic></status><note>On the phone</note></tuple>"
        "</presence>\r\n",
        "MESSAGE sip:bob@biloxi.com SIP/2.0\r\n"
        "Via: SIP/2.0/TLS pc33.atlanta.com:5061;branch=z9hG4bK776sgdkse\r\n"
        "Max-Forwards: 70\r\n"
        "From: <sip:alice@atlanta.com>;tag=49583\r\n"
        "To: <sip:bob@biloxi.com>;conversation-party-tag=p1\r\n"
        "Call-ID: asd88asd77a@1.2.3.4\r\n"
        "CSeq: 1 MESSAGE\r\n"
        "Content-Type: text/plain;charset=UTF-8\r\n"
        "Content-Length: 18\r\n"
        "\r\n"
        "Watson, come here.",
        "REFER sip:bob@192.0.2.4;transport=tls SIP/2.0\r\n"
        "Via: SIP/2.0/TLS pc33.atlanta.com:5061;branch=z9hG4bK2293940223\r\n"
        "Max-Forwards: 70\r\n"
        "To: <sip:bob@biloxi.com>;tag=a6c85cf\r\n"
        "From: <sip:alice@atlanta.com>;tag=1928301774\r\n"
        "Call-ID: a84b4c76e66710@pc33.atlanta.com\r\n"
        "CSeq: 314160 REFER\r\n"
        "Refer-To: "
        "<sip:carol@chicago.com?Replaces=12345%40192.168.118.3%3Bto-tag%3D12345%3Bfrom-tag%3D5FFE-"
        "3994>\r\n"
        "Referred-By: <sip:alice@atlanta.com>\r\n"
        "Contact: <sip:alice@pc33.atlanta.com;transport=tls>\r\n"
        "Content-Length: 0\r\n"
        "\r\n",
    };
    return messages;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The valid messages of RFC 4475 (its section 3.1.1), as the sip stack's tests keep them.
inline std::vector<std::string> Rfc4475Valid(const std::filesystem::path& folder) {
    std::vector<std::string> messages;
    for (const char* name :
         {"wsinv", "intmeth", "esc01", "escnull", "esc02", "lwsdisp", "longreq", "dblreq",
          "semiuri", "transports", "mpart01", "unreason", "noreason"}) {
        messages.push_back(ReadBytes(folder / (std::string(name) + ".dat")));
    }
    return messages;
}

// SIPp writes a scenario's message with each line trimmed and ended by CRLF.
inline std::string AsSippSendsIt(const std::string& cdata) {
    std::vector<std::string> lines;
    std::istringstream in(cdata);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t\r");
        const auto last = line.find_last_not_of(" \t\r");
        lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
    }
    while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string message;
    for (const std::string& line : lines) message += line + "\r\n";
    if (message.find("\r\n\r\n") == std::string::npos) message += "\r\n";
    return message;
}

// The messages the test peers send (REGISTER, INVITE with SDP, NOTIFY with presence and dialog
// bodies, MESSAGE, responses), from the SIPp scenarios of the tests, once each. SIPp's keywords
// and variables get fixed values; the headers it copies from the message it answers are those of
// a request from the registrar's side. Messages the tests fill in themselves (@NAME@) are left out.
inline std::vector<std::string> ScenarioMessages(const std::filesystem::path& folder) {
    static const std::map<std::string, std::string> keywords = {
        {"local_ip", "192.0.2.20"},
        {"local_port", "5070"},
        {"remote_ip", "192.0.2.1"},
        {"remote_port", "5061"},
        {"pid", "4711"},
        {"call_number", "17"},
        {"domain", "biloxi.com"},
        {"service", "bob"},
        {"branch", "z9hG4bK-4711-17-0"},
        {"call_id", "17-4711@192.0.2.20"},
        {"transport", "TLS"},
        {"media_port", "6000"},
        {"cseq", "2"},
        {"mediaport", "6000"},
        {"auto_media_port", "6000"},
        {"contact_port", "5070"},
        {"last_Via:", "Via: SIP/2.0/TLS 192.0.2.1:5061;branch=z9hG4bK-d8754z-1f2e3d4c;rport=5061"},
        {"last_From:", "From: \"Alice\" <sip:alice@biloxi.com>;tag=8e1c3a7f"},
        {"last_To:", "To: <sip:bob@biloxi.com>"},
        {"last_Call-ID:", "Call-ID: 5f2c9a0e7b1d4c6e@192.0.2.1"},
        {"last_CSeq:", "CSeq: 2 INVITE"},
        {"last_Contact:", "Contact: <sip:alice@192.0.2.1:5061;transport=tls>"},
        {"last_Record-Route:", "Record-Route: <sip:192.0.2.1:5061;transport=tls;lr>"},
        {"last_Expires:", "Expires: 3600"},
        {"$contact", "sip:alice@192.0.2.1:5061;transport=tls"},
        {"$fromtag", "8e1c3a7f"},
        {"$totag", "a6c85cf"},
        {"$subtag", "zpNctbZq"},
        {"$subcontact", "sip:presence.biloxi.com:5061;transport=tls"},
        {"$subuser", "carol"},
        {"$refercseq", "3"},
        {"$callee", "carol"},
        {"$calleecontact", "sip:carol@192.0.2.30:5062;transport=tls"}};
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".xml") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    const std::regex send(R"(<send[^>]*>\s*<!\[CDATA\[([\s\S]*?)\]\]>)");
    const std::regex keyword(R"(\[([A-Za-z_0-9$:-]+)\])");
    const std::regex template_(R"(@[A-Z_]+@)");
    std::vector<std::string> messages;
    std::set<std::string> seen;
    for (const auto& file : files) {
        const std::string text = ReadBytes(file);
        for (std::sregex_iterator it(text.begin(), text.end(), send), end; it != end; ++it) {
            const std::string message = AsSippSendsIt((*it)[1].str());
            if (std::regex_search(message, template_)) continue;
            std::string filled;
            bool known = true;
            auto from = message.cbegin();
            for (std::sregex_iterator k(message.cbegin(), message.cend(), keyword), kend; k != kend;
                 ++k) {
                filled.append(from, (*k)[0].first);
                const std::string name = (*k)[1].str();
                const auto value = keywords.find(name);
                if (name == "len") {
                    filled += "[len]";
                } else if (value != keywords.end()) {
                    filled += value->second;
                } else {
                    known = false;
                }
                from = (*k)[0].second;
            }
            filled.append(from, message.cend());
            const auto bodyAt = filled.find("\r\n\r\n");
            if (!known || bodyAt == std::string::npos) continue;
            // SIPp's [len] counts the body as sent.
            const std::string length = std::to_string(filled.size() - bodyAt - 4);
            for (auto at = filled.find("[len]"); at != std::string::npos;
                 at = filled.find("[len]", at)) {
                filled.replace(at, 5, length);
            }
            if (seen.insert(filled).second) messages.push_back(filled);
        }
    }
    return messages;
}

}  // namespace sipbench
