#pragma once

#include <string>

namespace mdl::diversion {

// One activity diversion: while the user's activity is `activityId`, calls go to `phoneNumber`.
// A value held in vectors; lists compare pairwise in order, so a reordered list differs. Neither
// text is validated.
class DiversionMapping {
public:
    DiversionMapping() = default;
    DiversionMapping(const std::wstring& activityId, const std::wstring& phoneNumber);
    DiversionMapping(const DiversionMapping&) = default;
    DiversionMapping& operator=(const DiversionMapping&) = default;
    virtual ~DiversionMapping() = default;

    // Exact, case-sensitive comparison of both texts.
    bool operator==(const DiversionMapping& other) const;

    const std::wstring& GetActivityId() const { return activityId_; }
    void SetActivityId(const std::wstring& activityId) { activityId_ = activityId; }
    const std::wstring& GetPhoneNumber() const { return phoneNumber_; }
    void SetPhoneNumber(const std::wstring& phoneNumber) { phoneNumber_ = phoneNumber; }

private:
    std::wstring activityId_;
    std::wstring phoneNumber_;
};

}  // namespace mdl::diversion
