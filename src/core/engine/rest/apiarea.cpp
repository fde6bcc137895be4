#include "engine/rest/apiarea.h"

#include <array>

namespace mdl {

std::wstring ApiAreaName(int area) {
    static const std::array<const wchar_t*, 9> kNames = {L"CALLS",
                                                         L"COMMUNICATION_LOG",
                                                         L"CONTACT",
                                                         L"DISTRIBUTION_GROUP",
                                                         L"EVENTCHANNEL",
                                                         L"QUEUE_STATS",
                                                         L"SMS",
                                                         L"USER",
                                                         L"INTERNAL_CALL_CONTROL"};
    if (area < 1 || area > static_cast<int>(kNames.size())) return {};
    return kNames[area - 1];
}

}  // namespace mdl
