#include "lumbrix/lumbrixmodule.h"

#include <cstdio>

#include <sdbus-c++/Error.h>
#include <sdbus-c++/IConnection.h>

#include "lumbrix/formattext.h"
#include "lumbrix/lumbrixexception.h"
#include "lumbrix/modulefolder.h"
#include "orliskutils/textconversion.h"
#include "platform/com/busobjecttable.h"
#include "platform/com/inprocessobjecttable.h"

namespace lumbrix {

namespace {

void ShowWarning(const std::string& text) {
    std::fprintf(stderr, "Dialcraft Add-in: %s\n", text.c_str());
}

// Without a session bus the program cannot be reached, which the add-in shows as "not running"
// through a table that never holds it.
std::shared_ptr<com::IObjectTable> ObjectTable() {
    try {
        return std::make_shared<com::BusObjectTable>(sdbus::createSessionBusConnection());
    } catch (const sdbus::Error&) {
        return std::make_shared<com::InProcessObjectTable>();
    }
}

std::unique_ptr<BusDispatch> DispatchOf(com::IObjectTable& table) {
    auto* bus = dynamic_cast<com::BusObjectTable*>(&table);
    return bus ? std::make_unique<BusDispatch>(bus->Connection()) : nullptr;
}

}  // namespace

LumbrixModule& LumbrixModule::Instance() {
    static LumbrixModule module;
    return module;
}

void LumbrixModule::Attach() {
    if (attachments_++ > 0) return;
    try {
        auto table = ObjectTable();
        app_ = std::make_unique<App>(GetModuleFolder(), table);
        dispatch_ = DispatchOf(*table);
    } catch (const LumbrixException& exception) {
        ShowWarning(orlisk::ToNarrowString(FormatText(
            L"LumbrixException: %1%", orlisk::Utf8ToWideString(DiagnosticText(exception)))));
    } catch (...) {
        ShowWarning("Unknown error in DllMain");
    }
}

void LumbrixModule::Detach() {
    if (attachments_ > 0 && --attachments_ == 0) {
        dispatch_.reset();
        app_.reset();
    }
}

}  // namespace lumbrix
