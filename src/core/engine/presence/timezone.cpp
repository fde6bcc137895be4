/*
 * Converts a zone's stored UTF-8 texts to wide strings anew on each call; the result is not kept,
 * so repeated callers should hold it.
 */
#include "engine/presence/timezone.h"

#include "orliskutils/textconversion.h"

namespace mdl::timezone {

std::wstring TimeZone::GetTzId() const { return orlisk::Utf8ToWideString(tzid); }

std::wstring TimeZone::GetRegion() const { return orlisk::Utf8ToWideString(region); }

std::wstring TimeZone::GetCountry() const { return orlisk::Utf8ToWideString(country); }

std::wstring TimeZone::GetCity() const { return orlisk::Utf8ToWideString(city); }

}  // namespace mdl::timezone
