#pragma once

#include <optional>
#include <string>

#include "sip_manager/bodies/getoptional.h"

namespace mdl {

// One subscription instance of a list resource (RFC 4662 section 5.2): its id, state, the
// reason it ended and the Content-ID (without angle brackets) of the body part holding its
// document. A value, copied into its resource.
class RlmiInstance {
public:
    enum State { active = 0, pending = 1, terminated = 2 };

    RlmiInstance(const std::wstring& id, int state) : id_(id), state_(state) {}

    std::wstring GetId() const { return id_; }
    int GetState() const { return state_; }
    void SetReason(const std::wstring& reason) { reason_ = reason; }
    bool GetReason(std::wstring& reason) const { return GetOptional(reason_, reason); }
    void SetCid(const std::wstring& cid) { cid_ = cid; }
    bool GetCid(std::wstring& cid) const { return GetOptional(cid_, cid); }

private:
    std::wstring id_;
    int state_;
    std::optional<std::wstring> reason_;
    std::optional<std::wstring> cid_;
};

}  // namespace mdl
