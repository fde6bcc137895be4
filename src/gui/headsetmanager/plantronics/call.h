#pragma once

#include <cstdint>

#include "headsetmanager/sdk/plantronics/spokessdk.h"

namespace plantronics {

// One engine call as the headset runtime knows it, by the call's number.
class Call : public spokes::ICall {
public:
    explicit Call(std::int32_t id) : id_(id) {}

    std::int32_t getId() const override { return id_; }
    void setId(std::int32_t id) override { id_ = id; }
    std::int32_t getConferenceId() const override { return conferenceId_; }
    void setConferenceId(std::int32_t id) override { conferenceId_ = id; }
    bool getInConference() const override { return inConference_; }
    void setInConference(bool inConference) override { inConference_ = inConference; }

private:
    std::int32_t id_;
    std::int32_t conferenceId_ = 0;
    bool inConference_ = false;
};

}  // namespace plantronics
