#include "platform/ieventloop.h"

namespace orlisk {

namespace {
thread_local IEventLoop* t_current = nullptr;
}

IEventLoop* IEventLoop::Current() { return t_current; }

IEventLoop* IEventLoop::SetCurrent(IEventLoop* loop) {
    IEventLoop* previous = t_current;
    t_current = loop;
    return previous;
}

}  // namespace orlisk
