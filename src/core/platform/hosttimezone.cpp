#include "platform/hosttimezone.h"

#include <unicode/timezone.h>

#include <mutex>

namespace orlisk {

std::unique_ptr<icu::TimeZone> DetectHostTimeZone() {
    static std::mutex detecting;
    std::lock_guard lock(detecting);
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

}  // namespace orlisk
