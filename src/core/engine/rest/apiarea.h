#pragma once

#include <string>

namespace mdl {

// The name of an API area: the suffix of its ticket's settings key and its name in the ticket
// API. 1 "CALLS", 2 "COMMUNICATION_LOG", 3 "CONTACT", 4 "DISTRIBUTION_GROUP", 5 "EVENTCHANNEL",
// 6 "QUEUE_STATS", 7 "SMS", 8 "USER", 9 "INTERNAL_CALL_CONTROL"; "" for any other number.
std::wstring ApiAreaName(int area);

}  // namespace mdl
