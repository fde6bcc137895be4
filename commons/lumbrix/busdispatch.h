#pragma once

#include <glib.h>

namespace sdbus {
class IConnection;
}

namespace lumbrix {

// Serves calls to the add-in's published objects on the mail client's loop (the default GLib
// context): whenever the connection has work, every queued message is dispatched there. The
// socket alone does not tell: a call the add-in makes and waits for reads whatever else arrives
// meanwhile into the connection's queue, where only the connection's own poll data shows it.
// Must not outlive the connection.
class BusDispatch {
public:
    explicit BusDispatch(sdbus::IConnection& connection);
    ~BusDispatch();
    BusDispatch(const BusDispatch&) = delete;
    BusDispatch& operator=(const BusDispatch&) = delete;

private:
    struct Source;

    static gboolean Prepare(GSource* source, gint* timeout);
    static gboolean Check(GSource* source);
    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer);

    GSource* source_ = nullptr;
};

}  // namespace lumbrix
