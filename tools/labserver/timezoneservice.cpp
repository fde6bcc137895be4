#include "timezoneservice.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/unistr.h>

#include "xmltext.h"

namespace labserver {

namespace {

std::string Utf8(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

// "2027-07-15T12:00:00Z" as milliseconds since the epoch.
std::optional<UDate> ParseWhen(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour,
                    &minute, &second, &zone, &consumed) != 7 ||
        zone != 'Z' || static_cast<std::size_t>(consumed) != text.size())
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return static_cast<UDate>(timegm(&tm)) * 1000.0;
}

std::unique_ptr<icu::TimeZone> FindZone(const std::string& tzid) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

std::int32_t OffsetAt(const icu::TimeZone& zone, UDate when) {
    std::int32_t raw = 0;
    std::int32_t daylight = 0;
    UErrorCode error = U_ZERO_ERROR;
    zone.getOffset(when, false, raw, daylight, error);
    return U_FAILURE(error) ? 0 : raw + daylight;
}

std::string ZoneElement(const std::string& tzid, std::int32_t offset, const icu::Locale& locale,
                        const icu::TimeZoneNames* names) {
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(tzid);
    icu::UnicodeString city;
    if (names) names->getExemplarLocationName(id, city);
    char region[8] = {};
    UErrorCode error = U_ZERO_ERROR;
    icu::TimeZone::getRegion(id, region, sizeof region, error);
    icu::UnicodeString country;
    if (U_SUCCESS(error)) icu::Locale("", region).getDisplayCountry(locale, country);
    return "<timezone>" + Element("tzid", tzid) + Element("offset", std::to_string(offset)) +
           Element("city", Utf8(city)) + Element("country", Utf8(country)) +
           Element("region", tzid.substr(0, tzid.find('/'))) + "</timezone>";
}

HttpResponse Xml(const std::string& zones) {
    return HttpResponse::Text(200, "<timezones>" + zones + "</timezones>",
                              "application/xml; charset=utf-8");
}

}  // namespace

void TimeZoneService::AddRoutes(Router& router) {
    router.Add("GET", "/api/contacts/v1/info/timezones",
               [this](const HttpRequest& request, const std::smatch&) { return Serve(request); });
}

HttpResponse TimeZoneService::Serve(const HttpRequest& request) const {
    if (!tickets_.IsValid(request.QueryValue("t"), "CONTACT"))
        return HttpResponse::Text(403, "ticket not valid for CONTACT\n");
    const std::string localeName = request.QueryValue("locale");
    const icu::Locale locale(localeName.empty() ? "en" : localeName.c_str());
    UErrorCode error = U_ZERO_ERROR;
    const std::unique_ptr<icu::TimeZoneNames> names(
        icu::TimeZoneNames::createInstance(locale, error));
    const icu::TimeZoneNames* usable = U_SUCCESS(error) ? names.get() : nullptr;

    const std::string tzid = request.QueryValue("tzid");
    if (!tzid.empty()) {
        const auto when = ParseWhen(request.QueryValue("when"));
        if (!when) return HttpResponse::Text(400, "when is YYYY-MM-DDTHH:MM:SSZ\n");
        const auto zone = FindZone(tzid);
        if (!zone) return HttpResponse::Text(404, "no such time zone\n");
        return Xml(ZoneElement(tzid, OffsetAt(*zone, *when), locale, usable));
    }

    const UDate now = static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    error = U_ZERO_ERROR;
    const std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createTimeZoneIDEnumeration(
        UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, error));
    if (U_FAILURE(error) || !ids) return HttpResponse::Text(500, "no zone database\n");
    std::string zones;
    error = U_ZERO_ERROR;
    while (const icu::UnicodeString* id = ids->snext(error)) {
        if (U_FAILURE(error)) break;
        const std::string name = Utf8(*id);
        if (const auto zone = FindZone(name))
            zones += ZoneElement(name, OffsetAt(*zone, now), locale, usable);
    }
    return Xml(zones);
}

}  // namespace labserver
