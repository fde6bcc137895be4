#pragma once

#include <string>

namespace mdl::timezone {

struct OffsetWhenDocument;
struct TimeZoneDocument;

// Readers of the time-zone service's one reply form:
//   <timezones><timezone><tzid/><offset/><city/><country/><region/></timezone>..</timezones>
// matched by local name; other elements are skipped. Each returns false for a body that is not
// well-formed (logged with the body), keeping what was read before the fault. An empty body is
// an empty document. Entities and DTDs are refused.
namespace xml {

// Every <timezone> in document order, appended at its end tag even with no children.
bool ReadTimeZones(const std::string& utf8Body, TimeZoneDocument& document);
// The offset of the last <timezone>; 0 when none has one.
bool ReadOffsetWhen(const std::string& utf8Body, OffsetWhenDocument& document);
// A signed 32-bit decimal number with an optional sign; false (and `value` untouched) otherwise.
bool ReadOffset(const std::wstring& text, long& value);

}  // namespace xml

}  // namespace mdl::timezone
