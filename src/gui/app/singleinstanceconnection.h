#pragma once

#include <functional>
#include <string>

#include <wx/ipc.h>

// One connection of a later start to the running instance. The running instance hands each
// request it receives (an execute request: "callto:<number>", or "callto:" alone) to `onRequest`;
// the topic is not looked at (the server checked it). Deletes itself when the peer disconnects,
// as the toolkit's connections do. GUI thread.
class SingleInstanceConnection final : public wxConnection {
public:
    using RequestHandler = std::function<void(const std::wstring& request)>;

    explicit SingleInstanceConnection(RequestHandler onRequest = {});

    bool OnExec(const wxString& topic, const wxString& data) override;

private:
    RequestHandler onRequest_;
};
