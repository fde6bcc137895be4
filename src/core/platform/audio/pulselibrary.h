#pragma once

#include <pulse/pulseaudio.h>
#include <pulse/thread-mainloop.h>

#include <string>

#include "platform/sharedlibrary.h"

// The libpulse functions the sound layer and the voice engine call, each named without its "pa_"
// prefix.
// clang-format off
#define DIALCRAFT_PULSE_FUNCTIONS(X) \
    X(channel_map_init_extend) \
    X(context_connect) X(context_disconnect) X(context_errno) X(context_get_server) \
    X(context_get_server_info) X(context_get_sink_info_by_index) X(context_get_sink_info_list) \
    X(context_get_source_info_by_index) X(context_get_source_info_list) X(context_get_state) \
    X(context_new_with_proplist) X(context_set_sink_mute_by_index) \
    X(context_set_sink_volume_by_index) X(context_set_source_mute_by_index) \
    X(context_set_source_volume_by_index) X(context_set_state_callback) \
    X(context_set_subscribe_callback) X(context_subscribe) X(context_unref) \
    X(cvolume_max) X(cvolume_scale) \
    X(frame_size) \
    X(gettimeofday) \
    X(mainloop_api_once) \
    X(operation_cancel) X(operation_get_state) X(operation_set_state_callback) \
    X(operation_unref) \
    X(proplist_free) X(proplist_new) X(proplist_sets) \
    X(sample_spec_valid) \
    X(stream_connect_playback) X(stream_connect_record) X(stream_disconnect) X(stream_drain) \
    X(stream_drop) X(stream_get_context) X(stream_get_device_name) X(stream_get_latency) \
    X(stream_get_state) X(stream_new) X(stream_new_with_proplist) X(stream_peek) \
    X(stream_readable_size) X(stream_set_read_callback) X(stream_set_state_callback) \
    X(stream_set_write_callback) X(stream_unref) X(stream_writable_size) X(stream_write) \
    X(strerror) \
    X(threaded_mainloop_free) X(threaded_mainloop_get_api) X(threaded_mainloop_lock) \
    X(threaded_mainloop_new) X(threaded_mainloop_set_name) X(threaded_mainloop_signal) \
    X(threaded_mainloop_start) X(threaded_mainloop_stop) X(threaded_mainloop_unlock) \
    X(threaded_mainloop_wait) \
    X(timeval_add)
// clang-format on

namespace wave {

// libpulse, opened the first time the process talks to the sound server (a device list, a line
// control, a ring tone, a call's audio) rather than at start: it and the libraries it brings
// (D-Bus, libsndfile and its codecs, X11's xcb) would otherwise be mapped before main by every
// process, the engine that only signs in too. Any thread.
class PulseLibrary {
public:
    static constexpr const char* kFileName = "libpulse.so.0";

    // The process's libpulse, opened by the first call. Throws std::runtime_error naming the
    // library and the reason when it cannot be had; every later call throws the same.
    static const PulseLibrary& Get();

    // Opens `file` and resolves every function; throws std::runtime_error naming the file and
    // the reason (not found, a function missing).
    explicit PulseLibrary(std::string file);

#define DIALCRAFT_PULSE_FUNCTION(name) decltype(&::pa_##name) name = nullptr;
    DIALCRAFT_PULSE_FUNCTIONS(DIALCRAFT_PULSE_FUNCTION)
#undef DIALCRAFT_PULSE_FUNCTION

private:
    mdl::SharedLibrary library_;
};

}  // namespace wave
