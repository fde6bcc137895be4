#pragma once

#include <functional>
#include <stdexcept>

class IThreadSwitcher;

namespace mdl::webserver {

// Raised on the waiting thread when the switcher closed before the work ran: the server is
// stopping, and the endpoint answers 503.
class StoppingError : public std::runtime_error {
public:
    StoppingError() : std::runtime_error("the local web server is stopping") {}
};

// Runs `work` on the switcher's thread and blocks the caller until it has run; an exception of
// the work is raised again here. Never call it on the switcher's own thread.
void RunAndWait(IThreadSwitcher& switcher, const std::function<void()>& work);

}  // namespace mdl::webserver
