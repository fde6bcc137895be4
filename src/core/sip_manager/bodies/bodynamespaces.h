#pragma once

#include <string_view>

// Namespace URIs of the XML bodies the program reads and writes: the IETF ones and the vendor's
// own extensions, which live under one fixed host that the server uses as well.
namespace mdl::bodyns {

inline constexpr std::wstring_view kPidf = L"urn:ietf:params:xml:ns:pidf";
inline constexpr std::wstring_view kDataModel = L"urn:ietf:params:xml:ns:pidf:data-model";
inline constexpr std::wstring_view kRpid = L"urn:ietf:params:xml:ns:pidf:rpid";
inline constexpr std::wstring_view kCipid = L"urn:ietf:params:xml:ns:pidf:cipid";
inline constexpr std::wstring_view kCaps = L"urn:ietf:params:xml:ns:pidf:caps";
inline constexpr std::wstring_view kRlmi = L"urn:ietf:params:xml:ns:rlmi";
inline constexpr std::wstring_view kDialogInfo = L"urn:ietf:params:xml:ns:dialog-info";
inline constexpr std::wstring_view kIsComposing = L"urn:ietf:params:xml:ns:im-iscomposing";
inline constexpr std::wstring_view kImdn = L"urn:ietf:params:xml:ns:imdn";
inline constexpr std::wstring_view kXmlns = L"http://www.w3.org/2000/xmlns/";

// The vendor's extensions.
inline constexpr std::wstring_view kVendorPresence = L"http://www.orlisk.com/orlisk-presence";
inline constexpr std::wstring_view kVendorRlmi = L"http://www.orlisk.com/orlisk-rlmi";
inline constexpr std::wstring_view kVendorDialogInfo = L"http://www.orlisk.com/dialog-info";
inline constexpr std::wstring_view kVendorConferenceInfo = L"http://www.orlisk.com/conference-info";
inline constexpr std::wstring_view kVendorSearch = L"http://www.orlisk.com/orlisk-search";
inline constexpr std::wstring_view kVendorSms = L"http://www.orlisk.com/orlisk-sms";

}  // namespace mdl::bodyns
