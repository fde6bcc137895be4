#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sipstack/message/auth.h"
#include "sipstack/message/callid.h"
#include "sipstack/message/cseqcategory.h"
#include "sipstack/message/datecategory.h"
#include "sipstack/message/extensionheader.h"
#include "sipstack/message/genericuri.h"
#include "sipstack/message/headerfield.h"
#include "sipstack/message/headerfieldlist.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/mime.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/requestline.h"
#include "sipstack/message/statusline.h"
#include "sipstack/message/stringcategory.h"
#include "sipstack/message/token.h"
#include "sipstack/message/uint32category.h"
#include "sipstack/message/via.h"
#include "sipstack/message/warningcategory.h"

namespace sip {

class Contents;

// Bounds for SIP text received from the network.
struct MessageLimits {
    std::size_t maxHeaderBytes = 64 * 1024;
    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxHeaderFields = 256;
    // On a stream, a message not complete this long after its first byte closes the connection:
    // a peer trickling a message must not hold the flow and the bytes read so far for ever.
    // 64 * T1 (RFC 3261 17), the longest a transaction waits.
    std::chrono::milliseconds maxArrivalTime{32000};
};

// A SIP request or response (RFC 3261 7): start line, header fields and body. Header values
// are kept as text and parsed on first typed access (`msg.header(h_To)`); a header never
// accessed, and every header the stack does not know, is written out as it came. The body is
// turned into a Contents object, through the registry of body types, on first access.
// A value type; owned by whoever holds it and used on one thread at a time.
class SipMessage {
public:
    SipMessage();
    SipMessage(const SipMessage& other);
    SipMessage& operator=(const SipMessage& other);
    SipMessage(SipMessage&&) noexcept;
    SipMessage& operator=(SipMessage&&) noexcept;
    ~SipMessage();

    // Parses one datagram: the body is Content-Length bytes (the rest when there is no
    // Content-Length); bytes after it are ignored. Throws ParseException on malformed framing,
    // start line or header syntax; header values are checked only when read.
    static std::unique_ptr<SipMessage> make(std::string_view bytes,
                                            const MessageLimits& limits = {});
    // Parses the header block of a message (start line and header lines, without the empty
    // line that ends it). Used by make and by the stream framer.
    static std::unique_ptr<SipMessage> parseHeaderBlock(std::string_view block,
                                                        const MessageLimits& limits = {});
    // Where a header block ends: the first empty line (CRLF CRLF, or bare LF line ends).
    struct HeaderBlock {
        std::size_t blockLength;  // start line and headers, with the last header's line end
        std::size_t bodyStart;    // after the empty line
    };
    // `from`: where to start looking for the line end that precedes the empty line (a caller
    // that searched part of `bytes` before resumes there).
    static std::optional<HeaderBlock> findHeaderEnd(std::string_view bytes, std::size_t from = 0);

    // Parses a message/sipfrag body (RFC 3420): start line, headers and body are each optional.
    static std::unique_ptr<SipMessage> makeFragment(std::string_view bytes);

    // The Content-Length a received header block declares, if any; throws ParseException when
    // it is malformed or given more than once.
    std::optional<std::size_t> declaredContentLength() const;

    // Reads every header the stack relies on and checks what RFC 3261 requires of a message
    // (mandatory headers, CSeq method, Max-Forwards range, no headers in a Request-URI). A
    // request that fails it is answered 400; throws ParseException with the reason.
    void validate() const;

    bool isRequest() const { return mIsRequest; }
    bool isResponse() const { return !mIsRequest && mHasStartLine; }
    // The request's method, or the CSeq method of a response.
    MethodTypes method() const;
    const std::string& methodStr() const;

    RequestLine& header(const RequestLineTag&);
    const RequestLine& header(const RequestLineTag&) const;
    StatusLine& header(const StatusLineTag&);
    const StatusLine& header(const StatusLineTag&) const;

    // A single-valued header; the non-const form adds an empty value when it is absent, the
    // const form throws BaseException. Malformed values throw ParseException.
    template <class T>
    T& header(const SingleHeader<T>& h);
    template <class T>
    const T& header(const SingleHeader<T>& h) const;
    // All values of a multi-valued header (empty when absent).
    template <class T>
    ParserContainer<T>& header(const MultiHeader<T>& h);
    template <class T>
    const ParserContainer<T>& header(const MultiHeader<T>& h) const;
    // The values of any header, known or not, as texts.
    ParserContainer<StringCategory>& header(const ExtensionHeader& h);
    const ParserContainer<StringCategory>& header(const ExtensionHeader& h) const;

    template <class Tag>
    bool exists(const Tag& h) const {
        const HeaderField* field = findField(h.type, {});
        return field != nullptr && field->hasValues();
    }
    bool exists(const ExtensionHeader& h) const;
    template <class Tag>
    void remove(const Tag& h) {
        removeField(h.type, {});
    }
    void remove(const ExtensionHeader& h);

    // Sets the headers embedded in `uri` ("sip:c@d?Replaces=..."), replacing any header of the
    // same name, as a request built from a Refer-To target needs.
    void mergeUri(const Uri& uri);
    // Appends a header line given as text (the name decides whether it is a known header).
    void addHeaderText(std::string_view name, std::string_view value);
    // Every header value as (name, text), in message order.
    std::vector<std::pair<std::string, std::string>> headerTexts() const;

    // The body as received, or as last set.
    const std::string& getBody() const;
    void setBody(std::string body);
    // The body as a Contents object made by the registry for its Content-Type; null without a
    // body. Parsing of the body itself happens on first access to its members.
    Contents* getContents() const;
    // Sets the body and Content-Type from `contents`.
    void setContents(std::unique_ptr<Contents> contents);
    void setContents(const Contents& contents);

    // Writes the message; Content-Length is always written and matches the body.
    void encode(std::string& out) const;
    std::string encode() const;
    // A known header written from other values than the message's own, in its place.
    struct Substitute {
        HeaderType type;
        const ParsedValues* values;
    };
    // Writes the message as encode() does, each header named in `substitutes` from the values
    // given there: a sender that completes a header for the connection it takes completes a
    // copy of that header, not of the message.
    void encode(std::string& out, std::span<const Substitute> substitutes) const;
    // Writes a sipfrag: the start line and headers present, no added Content-Length.
    void encodeFragment(std::string& out) const;

private:
    // Where the field stands in mFields; mFields.size() when there is none.
    std::size_t fieldIndex(HeaderType type, std::string_view name) const;
    const HeaderField* findField(HeaderType type, std::string_view name) const;
    HeaderField* findField(HeaderType type, std::string_view name);
    HeaderField& ensureField(HeaderType type, std::string_view name);
    void removeField(HeaderType type, std::string_view name);
    void indexFields();
    void parseStartLine(std::string_view line);
    void validateRequest() const;
    void encodeHeaders(std::string& out, bool withLength,
                       std::span<const Substitute> substitutes) const;
    void encodeStartLine(std::string& out) const;
    std::string encodedBody() const;

    bool mIsRequest = false;
    bool mHasStartLine = false;
    RequestLine mRequestLine;
    StatusLine mStatusLine;
    HeaderFieldList mFields;
    // Where the field of each known header stands in mFields, plus one (0: absent): the stack
    // asks for the same few headers many times per message.
    std::array<std::uint16_t, static_cast<std::size_t>(HeaderType::Unknown)> mFieldAt{};
    mutable std::string mBody;
    mutable std::unique_ptr<Contents> mContents;
};

template <class T>
T& SipMessage::header(const SingleHeader<T>& h) {
    HeaderField& field = ensureField(h.type, {});
    ParserContainer<T>& values = field.template mutableValues<T>(true);
    if (values.empty()) {
        values.emplace_back();
    }
    return values.front();
}

template <class T>
const T& SipMessage::header(const SingleHeader<T>& h) const {
    const HeaderField* field = findField(h.type, {});
    if (field == nullptr) {
        throw BaseException("missing header " + headers::CanonicalName(h.type));
    }
    const ParserContainer<T>& values = field->template values<T>(true);
    if (values.empty()) {
        throw BaseException("empty header " + headers::CanonicalName(h.type));
    }
    return values.front();
}

template <class T>
ParserContainer<T>& SipMessage::header(const MultiHeader<T>& h) {
    return ensureField(h.type, {}).template mutableValues<T>(false);
}

template <class T>
const ParserContainer<T>& SipMessage::header(const MultiHeader<T>& h) const {
    static const ParserContainer<T> kNone;
    const HeaderField* field = findField(h.type, {});
    return field ? field->template values<T>(false) : kNone;
}

}  // namespace sip
