#include "sipstack/message/hostport.h"

#include <cctype>
#include <charconv>
#include <iterator>

#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip::hostport {
namespace {

bool IsHostChar(char c) { return chars::IsAlnum(c) || c == '-' || c == '.' || c == '_'; }

bool IsIpv6Char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

}  // namespace

std::string TakeHost(ParseBuffer& pb) {
    if (pb.skipIf('[')) {
        const std::string_view address = pb.takeWhile(IsIpv6Char);
        pb.expect(']');
        if (address.empty()) {
            pb.fail("empty IPv6 reference");
        }
        std::string reference;
        reference.reserve(address.size() + 2);
        reference.append(1, '[').append(address).append(1, ']');
        return reference;
    }
    const std::string_view host = pb.takeWhile(IsHostChar);
    if (host.empty()) {
        pb.fail("expected host");
    }
    return std::string(host);
}

void AppendPort(std::string& out, int port) {
    char digits[12];
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), port);
    out.append(digits, end.ptr);
}

int TakePort(ParseBuffer& pb) {
    const std::size_t start = pb.position();
    const std::uint32_t port = pb.takeUInt32("port");
    if (port == 0 || port > 65535) {
        pb.failAt(start, "port out of range");
    }
    return static_cast<int>(port);
}

}  // namespace sip::hostport
