#include "platform/guiloop.h"

#include "platform/linux/glibeventloop.h"

namespace orlisk {

std::unique_ptr<IEventLoop> CreateGuiLoop() { return std::make_unique<GlibEventLoop>(); }

}  // namespace orlisk
