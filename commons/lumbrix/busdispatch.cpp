#include "lumbrix/busdispatch.h"

#include <glib-unix.h>

#include <cstdio>

#include <sdbus-c++/Error.h>
#include <sdbus-c++/IConnection.h>

namespace lumbrix {

BusDispatch::BusDispatch(sdbus::IConnection& connection) : connection_(connection) {
    source_ = g_unix_fd_add(connection.getEventLoopPollData().fd,
                            static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            &BusDispatch::OnInput, this);
}

BusDispatch::~BusDispatch() {
    if (source_ != 0) g_source_remove(source_);
}

gboolean BusDispatch::OnInput(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<BusDispatch*>(data);
    try {
        while (self->connection_.processPendingRequest()) {
        }
        return G_SOURCE_CONTINUE;
    } catch (const sdbus::Error& error) {
        // A lost bus: the program can no longer reach the add-in's objects.
        std::fprintf(stderr, "Dialcraft Add-in: session bus lost: %s\n",
                     error.getMessage().c_str());
        self->source_ = 0;
        return G_SOURCE_REMOVE;
    }
}

}  // namespace lumbrix
