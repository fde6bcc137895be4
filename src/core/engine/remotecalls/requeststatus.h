#pragma once

namespace mdl::callcontrol {

// Where the latest call-control request of one kind is.
enum class RequestStatus {
    Idle = 0,      // none made by this manager
    Pending = 1,   // handed to the request queue, no reply handled yet
    Finished = 2,  // its reply or failure handled
};

}  // namespace mdl::callcontrol
