#pragma once

#include <glib.h>

namespace sdbus {
class IConnection;
}

namespace lumbrix {

// Serves calls to the add-in's published objects on the mail client's loop (the default GLib
// context): whenever the connection's socket has input, every queued message is dispatched
// there. Must not outlive the connection.
class BusDispatch {
public:
    explicit BusDispatch(sdbus::IConnection& connection);
    ~BusDispatch();
    BusDispatch(const BusDispatch&) = delete;
    BusDispatch& operator=(const BusDispatch&) = delete;

private:
    static gboolean OnInput(gint fd, GIOCondition condition, gpointer data);

    sdbus::IConnection& connection_;
    guint source_ = 0;
};

}  // namespace lumbrix
