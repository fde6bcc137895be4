#include "gui/desktop/busloopsource.h"

#include <poll.h>

#include <cstdint>
#include <limits>

#include <sdbus-c++/sdbus-c++.h>

#include "orliskutils/logstatement.h"

namespace gui {

namespace {

orlisk::LogChannel g_busChannel(L"gui");

GIOCondition ConditionOf(short events) {
    int condition = G_IO_HUP | G_IO_ERR;
    if ((events & POLLIN) != 0) condition |= G_IO_IN;
    if ((events & POLLOUT) != 0) condition |= G_IO_OUT;
    return static_cast<GIOCondition>(condition);
}

// The GLib source and what it dispatches; GLib allocates it with the size given.
struct BusSource {
    GSource base;
    sdbus::IConnection* connection;
    gpointer tag;
    GIOCondition condition;  // what the socket is watched for
    bool failed;
};

gboolean Prepare(GSource* base, gint* timeout) {
    auto* source = reinterpret_cast<BusSource*>(base);
    *timeout = -1;
    if (source->failed) return FALSE;
    try {
        const sdbus::IConnection::PollData poll = source->connection->getEventLoopPollData();
        // A change of the watched events wakes the context up: made at every prepare, it kept
        // the loop from ever sleeping.
        if (const GIOCondition condition = ConditionOf(poll.events);
            condition != source->condition) {
            g_source_modify_unix_fd(base, source->tag, condition);
            source->condition = condition;
        }
        if (poll.timeout_usec >= static_cast<std::uint64_t>(std::numeric_limits<gint64>::max()))
            return FALSE;
        const gint64 now = g_get_monotonic_time();
        const gint64 due = static_cast<gint64>(poll.timeout_usec);
        if (due <= now) return TRUE;
        *timeout = static_cast<gint>(std::min<gint64>((due - now + 999) / 1000, G_MAXINT));
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_busChannel, orlisk::sev::error)
            << L"BusLoopSource: poll data: " << e.getMessage().c_str();
        source->failed = true;
    }
    return FALSE;
}

gboolean Check(GSource* base) {
    auto* source = reinterpret_cast<BusSource*>(base);
    return !source->failed && g_source_query_unix_fd(base, source->tag) != 0;
}

gboolean Dispatch(GSource* base, GSourceFunc, gpointer) {
    auto* source = reinterpret_cast<BusSource*>(base);
    if (!source->failed) {
        try {
            while (source->connection->processPendingRequest()) {
            }
        } catch (const sdbus::Error& e) {
            // A lost bus stops this source; the connection's owner finds out on its next call.
            ORLISK_LOG(g_busChannel, orlisk::sev::error)
                << L"BusLoopSource: dispatch: " << e.getMessage().c_str();
            source->failed = true;
        }
    }
    // GLib dispatches a source whose descriptor reports anything, whatever its check says, and
    // a closed socket reports a hang-up on every poll: only leaving the loop ends that.
    return source->failed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

GSourceFuncs g_functions = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

}  // namespace

BusLoopSource::BusLoopSource(sdbus::IConnection& connection) : connection_(connection) {
    const sdbus::IConnection::PollData poll = connection.getEventLoopPollData();
    source_ = g_source_new(&g_functions, sizeof(BusSource));
    auto* source = reinterpret_cast<BusSource*>(source_);
    source->connection = &connection;
    source->failed = false;
    source->condition = ConditionOf(poll.events);
    source->tag = g_source_add_unix_fd(source_, poll.fd, source->condition);
    g_source_attach(source_, nullptr);
}

BusLoopSource::~BusLoopSource() {
    g_source_destroy(source_);
    g_source_unref(source_);
}

void BusLoopSource::Drain() {
    auto* source = reinterpret_cast<BusSource*>(source_);
    if (source->failed) return;
    try {
        while (connection_.processPendingRequest()) {
        }
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_busChannel, orlisk::sev::error)
            << L"BusLoopSource: dispatch: " << e.getMessage().c_str();
        source->failed = true;
    }
}

}  // namespace gui
