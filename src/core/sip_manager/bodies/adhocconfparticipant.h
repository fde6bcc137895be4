#pragma once

#include <string>
#include <vector>

#include "sip_manager/bodies/adhocconfendpoint.h"

namespace mdl {

// One user of a conference (RFC 4575 section 5.6): display text, entity as written and
// endpoints in document order. Ordered and identified by entity alone. A value.
struct AdHocConfParticipant {
    std::wstring displayText;
    std::wstring entity;
    std::vector<AdHocConfEndpoint> endpoints;

    bool operator<(const AdHocConfParticipant& other) const { return entity < other.entity; }
};

}  // namespace mdl
