#include "platform/busmodule.h"

#include "orliskutils/programmodule.h"
#include "platform/ibusmodule.h"

namespace orlisk {

const IBusModule* BusModule() {
    static const IBusModule* const module = ProgramModule::LoadOrLog<IBusModule>(
        "D-Bus", "libdialcraft-bus.so", DIALCRAFT_BUS_MODULE_DIR, "dialcraft_bus_module",
        IBusModule::kVersion);
    return module;
}

}  // namespace orlisk
