#include "platform/busmodule.h"

#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/programmodule.h"
#include "platform/ibusmodule.h"

namespace orlisk {

namespace {

LogChannel g_channel(L"platform");

const IBusModule* LoadOnce() {
    std::string error;
    const IBusModule* module = ProgramModule::Load<IBusModule>(
        ProgramModule::Candidates("libdialcraft-bus.so", DIALCRAFT_BUS_MODULE_DIR),
        "dialcraft_bus_module", error, IBusModule::kVersion);
    if (module == nullptr) ORLISK_LOG(g_channel, sev::error) << "D-Bus unavailable: " << error;
    return module;
}

}  // namespace

const IBusModule* BusModule() {
    static const IBusModule* const module = LoadOnce();
    return module;
}

}  // namespace orlisk
