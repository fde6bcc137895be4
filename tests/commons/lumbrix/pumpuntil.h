#pragma once

#include <glib.h>

namespace lumbrixtest {

// Turns the default GLib context, where the add-in's timers run, until `done` or a generous
// minute has passed.
template <typename Condition>
bool PumpUntil(Condition done) {
    const gint64 end = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        g_main_context_iteration(nullptr, false);
        g_usleep(10 * 1000);
    }
    return true;
}

}  // namespace lumbrixtest
