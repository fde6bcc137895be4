#include "lumbrix/busdispatch.h"

#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <limits>

#include <sdbus-c++/Error.h>
#include <sdbus-c++/IConnection.h>

namespace lumbrix {

struct BusDispatch::Source {
    GSource base;
    sdbus::IConnection* connection;
    gpointer fd;
};

namespace {

GIOCondition ConditionOf(short events) {
    int condition = G_IO_HUP | G_IO_ERR;
    if (events & POLLIN) condition |= G_IO_IN;
    if (events & POLLOUT) condition |= G_IO_OUT;
    return static_cast<GIOCondition>(condition);
}

// Microseconds until the connection wants to be served; 0 when at once, -1 when only on input.
std::int64_t WaitOf(const sdbus::IConnection::PollData& poll) {
    if (poll.timeout_usec == std::numeric_limits<std::uint64_t>::max()) return -1;
    // Both count CLOCK_MONOTONIC.
    const auto now = static_cast<std::uint64_t>(g_get_monotonic_time());
    return poll.timeout_usec <= now ? 0 : static_cast<std::int64_t>(poll.timeout_usec - now);
}

}  // namespace

BusDispatch::BusDispatch(sdbus::IConnection& connection) {
    static GSourceFuncs funcs = {&BusDispatch::Prepare,
                                 &BusDispatch::Check,
                                 &BusDispatch::Dispatch,
                                 nullptr,
                                 nullptr,
                                 nullptr};
    source_ = g_source_new(&funcs, sizeof(Source));
    auto* source = reinterpret_cast<Source*>(source_);
    source->connection = &connection;
    source->fd = g_source_add_unix_fd(source_, connection.getEventLoopPollData().fd,
                                      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_attach(source_, nullptr);
}

BusDispatch::~BusDispatch() {
    g_source_destroy(source_);
    g_source_unref(source_);
}

gboolean BusDispatch::Prepare(GSource* source, gint* timeout) {
    auto* self = reinterpret_cast<Source*>(source);
    try {
        const auto poll = self->connection->getEventLoopPollData();
        g_source_modify_unix_fd(source, self->fd, ConditionOf(poll.events));
        const std::int64_t wait = WaitOf(poll);
        *timeout = wait < 0 ? -1 : static_cast<gint>((wait + 999) / 1000);
        return wait == 0;
    } catch (const sdbus::Error&) {
        // Dispatching finds the lost bus and says so.
        *timeout = 0;
        return TRUE;
    }
}

gboolean BusDispatch::Check(GSource* source) {
    auto* self = reinterpret_cast<Source*>(source);
    if (g_source_query_unix_fd(source, self->fd) != 0) return TRUE;
    try {
        return WaitOf(self->connection->getEventLoopPollData()) == 0;
    } catch (const sdbus::Error&) {
        return TRUE;
    }
}

gboolean BusDispatch::Dispatch(GSource* source, GSourceFunc, gpointer) {
    auto* self = reinterpret_cast<Source*>(source);
    try {
        while (self->connection->processPendingRequest()) {
        }
        return G_SOURCE_CONTINUE;
    } catch (const sdbus::Error& error) {
        // A lost bus: the program can no longer reach the add-in's objects.
        std::fprintf(stderr, "Dialcraft Add-in: BusDispatch::Dispatch: session bus lost: %s\n",
                     error.getMessage().c_str());
        return G_SOURCE_REMOVE;
    }
}

}  // namespace lumbrix
