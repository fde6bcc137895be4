/*
 * Waits by running the loop's own GLib context with a one-shot timeout source attached, so the
 * deadline itself ends a blocking iteration.
 */
#include "eventwait.h"

#include <glib.h>

#include "platform/linux/glibeventloop.h"

namespace benchloop {

bool WaitFor(orlisk::GlibEventLoop& loop, const std::function<bool()>& done,
             std::chrono::milliseconds timeout) {
    bool over = false;
    GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        deadline,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over, nullptr);
    g_source_attach(deadline, loop.Context());
    // Asked before the first blocking iteration, which could otherwise sleep until the deadline
    // over a condition already met.
    bool finished = done();
    while (!finished && !over) {
        g_main_context_iteration(loop.Context(), TRUE);
        finished = done();
    }
    // The source points at `over` on this stack, so it must leave the context before the return;
    // if it has fired, this does nothing.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    return finished;
}

}  // namespace benchloop
