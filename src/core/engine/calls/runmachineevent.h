#pragma once

#include <boost/statechart/event_base.hpp>

namespace mdl {

// Runs `event` on a boost.statechart machine whose reactions may call back into it: an event
// that arrives while another is being handled (`running` set) goes to `post` (the machine's own
// post_event, which only the machine may call) and runs after it, before the outer call returns.
// Nothing runs on a terminated machine. An exception of a reaction reaches the caller and clears
// `running`.
template <class Machine, class Post>
void RunMachineEvent(Machine& machine, bool& running, const boost::statechart::event_base& event,
                     const Post& post) {
    if (machine.terminated()) return;
    if (running) {
        post(event.intrusive_from_this());
        return;
    }
    running = true;
    try {
        machine.process_event(event);
    } catch (...) {
        running = false;
        throw;
    }
    running = false;
}

}  // namespace mdl
