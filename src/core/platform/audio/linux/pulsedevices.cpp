/*
 * Makes PulseAudio's asynchronous requests about sinks and sources into blocking calls that return
 * an error code. Each public function puts a Query on its own stack and gives Run a starter that
 * passes the query's address to a callback; the callback fills it on the mainloop thread, and the
 * function reads it once Run has returned. The address stays good for as long as a callback can
 * run, since PulseConnection::Complete cancels an operation that times out.
 */
#include "platform/audio/linux/pulsedevices.h"

#include <pulse/pulseaudio.h>

#include <functional>

#include "platform/audio/linux/pulseconnection.h"
#include "platform/audio/pulselibrary.h"

namespace wave {

namespace {

// Filled on the mainloop thread by the info callbacks while the requesting thread waits.
struct Query {
    std::vector<PulseDevice> devices;
    std::string defaultSink;
    std::string defaultSource;
    // Complete can return 0 for an operation the server refused, so a refusal is kept here for Run
    // to find.
    bool missing = false;
};

PulseDevice FromInfo(const pa_sink_info& info) {
    // Filled by position: name and description share a type, so swapping those fields in
    // PulseDevice would still compile and mix them up here. The strings are copied because
    // PulseAudio's info lasts only for the callback.
    return {info.index,
            info.name ? info.name : "",
            info.description ? info.description : "",
            info.volume,
            info.mute != 0,
            false};
}

PulseDevice FromInfo(const pa_source_info& info) {
    // monitor_of_sink holds the recorded sink's index for a monitor source and PA_INVALID_INDEX
    // for any other.
    return {info.index,
            info.name ? info.name : "",
            info.description ? info.description : "",
            info.volume,
            info.mute != 0,
            info.monitor_of_sink != PA_INVALID_INDEX};
}

// A failure at the end of a list (eol < 0) is the server's "no such entity" for by-index requests.
template <typename Info>
void OnInfo(pa_context*, const Info* info, int eol, void* query) {
    auto* q = static_cast<Query*>(query);
    if (eol < 0) q->missing = true;
    // A list comes as one call for each device with eol 0, then a last one with eol above 0 and no
    // device.
    if (eol == 0 && info) q->devices.push_back(FromInfo(*info));
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* query) {
    auto* q = static_cast<Query*>(query);
    if (!info) return;
    q->defaultSink = info->default_sink_name ? info->default_sink_name : "";
    q->defaultSource = info->default_source_name ? info->default_source_name : "";
}

void OnSuccess(pa_context*, int success, void* query) {
    if (!success) static_cast<Query*>(query)->missing = true;
}

// One request under the connection's lock: connects when needed, lets `start` begin the
// operation on the ready context and waits for it. A request the server refused gives the
// context's error code.
int Run(PulseConnection& connection, Query& query,
        const std::function<pa_operation*(pa_context*)>& start) {
    PulseConnection::Lock lock(connection);
    // Connecting and the request share one deadline: if connecting takes 1 s of the 3 s, 2 s are
    // left for the answer.
    const auto deadline = PulseConnection::Clock::now() + PulseConnection::kTimeout;
    if (const int error = connection.Connect(deadline)) return error;
    if (const int error = connection.Complete(start(connection.Context()), deadline)) return error;
    if (!query.missing) return 0;
    const int error = PulseLibrary::Get().context_errno(connection.Context());
    // A refusal must not come out as 0, which means success, so a context with no error set gives
    // PA_ERR_UNKNOWN.
    return error ? error : PA_ERR_UNKNOWN;
}

}  // namespace

int PulseListDevices(PulseConnection& connection, bool output, std::vector<PulseDevice>& devices,
                     std::string& defaultName) {
    Query query;
    if (const int error = Run(connection, query, [&](pa_context* context) {
            return PulseLibrary::Get().context_get_server_info(context, &OnServerInfo, &query);
        }))
        return error;
    if (const int error = Run(connection, query, [&](pa_context* context) {
            return output ? PulseLibrary::Get().context_get_sink_info_list(
                                context, &OnInfo<pa_sink_info>, &query)
                          : PulseLibrary::Get().context_get_source_info_list(
                                context, &OnInfo<pa_source_info>, &query);
        }))
        return error;
    // Reached only when both requests succeeded; on an error the caller's devices and defaultName
    // stay as they were.
    devices = std::move(query.devices);
    defaultName = output ? query.defaultSink : query.defaultSource;
    return 0;
}

int PulseGetDevice(PulseConnection& connection, bool output, std::uint32_t index,
                   std::optional<PulseDevice>& device) {
    Query query;
    const int error = Run(connection, query, [&](pa_context* context) {
        return output ? PulseLibrary::Get().context_get_sink_info_by_index(
                            context, index, &OnInfo<pa_sink_info>, &query)
                      : PulseLibrary::Get().context_get_source_info_by_index(
                            context, index, &OnInfo<pa_source_info>, &query);
    });
    device.reset();
    // A device that has gone is an answer, not a failure: 0 with device empty.
    if (error) return error == PA_ERR_NOENTITY ? 0 : error;
    if (!query.devices.empty()) device = query.devices.front();
    return 0;
}

int PulseSetVolume(PulseConnection& connection, bool output, std::uint32_t index,
                   const pa_cvolume& volume) {
    Query query;
    // Unlike PulseGetDevice, this passes PA_ERR_NOENTITY on to the caller.
    return Run(connection, query, [&](pa_context* context) {
        return output ? PulseLibrary::Get().context_set_sink_volume_by_index(
                            context, index, &volume, &OnSuccess, &query)
                      : PulseLibrary::Get().context_set_source_volume_by_index(
                            context, index, &volume, &OnSuccess, &query);
    });
}

int PulseSetMute(PulseConnection& connection, bool output, std::uint32_t index, bool muted) {
    Query query;
    return Run(connection, query, [&](pa_context* context) {
        return output ? PulseLibrary::Get().context_set_sink_mute_by_index(context, index, muted,
                                                                           &OnSuccess, &query)
                      : PulseLibrary::Get().context_set_source_mute_by_index(context, index, muted,
                                                                             &OnSuccess, &query);
    });
}

}  // namespace wave
