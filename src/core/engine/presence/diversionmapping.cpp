/*
 * Stores both texts as given and compares the phone numbers first, so activity ids matter only
 * when those match.
 */
#include "engine/presence/diversionmapping.h"

namespace mdl::diversion {

DiversionMapping::DiversionMapping(const std::wstring& activityId, const std::wstring& phoneNumber)
    : activityId_(activityId), phoneNumber_(phoneNumber) {}

bool DiversionMapping::operator==(const DiversionMapping& other) const {
    return phoneNumber_ == other.phoneNumber_ && activityId_ == other.activityId_;
}

}  // namespace mdl::diversion
