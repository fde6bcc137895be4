#include "orliskutils/logchannel.h"

namespace orlisk {

namespace {
// Constant-initialised, so it is valid before any channel's dynamic initialisation runs.
constinit const LogChannel* g_head = nullptr;
}  // namespace

LogChannel::LogChannel(const wchar_t* name) : next_(g_head), name_(name) { g_head = this; }

const LogChannel* LogChannel::First() { return g_head; }

}  // namespace orlisk
