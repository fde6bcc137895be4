#include "engine/core/deviceactivationrecord.h"

#include <cstdio>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "orliskutils/textconversion.h"

namespace mdl {

namespace {

// A JSON string literal (RFC 8259 section 7). Characters outside ASCII stay as they are (the
// text is stored as UTF-8); "/" is escaped as the JSON writers of the earlier stored records did.
std::wstring Quote(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
            case L'"': out += L"\\\""; break;
            case L'\\': out += L"\\\\"; break;
            case L'/': out += L"\\/"; break;
            case L'\b': out += L"\\b"; break;
            case L'\f': out += L"\\f"; break;
            case L'\n': out += L"\\n"; break;
            case L'\r': out += L"\\r"; break;
            case L'\t': out += L"\\t"; break;
            default:
                if (c < 0x20) {
                    wchar_t escape[8];
                    std::swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + L"\"";
}

}  // namespace

DeviceActivationInfo ParseActivationResponse(const std::string& json) {
    boost::property_tree::ptree tree;
    std::istringstream in(json);
    boost::property_tree::read_json(in, tree);
    auto text = [&tree](const char* key) {
        return orlisk::Utf8ToWideString(tree.get<std::string>(key));
    };
    DeviceActivationInfo info;
    info.userId = text("userId");
    info.ticket = text("ticket");
    info.baseUrl = text("baseUrl");
    info.domain = text("domain");
    return info;
}

std::wstring SerializeDeviceActivationInfo(const DeviceActivationInfo& info) {
    return L"{\n    \"userId\": " + Quote(info.userId) + L",\n    \"ticket\": " +
           Quote(info.ticket) + L",\n    \"baseUrl\": " + Quote(info.baseUrl) +
           L",\n    \"domain\": " + Quote(info.domain) + L"\n}\n";
}

}  // namespace mdl
