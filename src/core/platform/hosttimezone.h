#pragma once

#include <memory>

#include <unicode/timezone.h>

namespace orlisk {

// The computer's time zone as ICU reads it afresh (the TZ variable, else /etc/localtime). ICU's
// host detection works on static buffers, so every caller in the program goes through this one
// lock. Any thread.
std::unique_ptr<icu::TimeZone> DetectHostTimeZone();

}  // namespace orlisk
