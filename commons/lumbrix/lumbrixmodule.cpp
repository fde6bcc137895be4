#include "lumbrix/lumbrixmodule.h"

#include <cstdio>

#include <sdbus-c++/IConnection.h>

#include "lumbrix/formattext.h"
#include "lumbrix/lumbrixexception.h"
#include "lumbrix/modulefolder.h"
#include "orliskutils/textconversion.h"
#include "platform/com/busobjecttable.h"

namespace lumbrix {

namespace {

void ShowWarning(const std::string& text) {
    std::fprintf(stderr, "Dialcraft Add-in: %s\n", text.c_str());
}

}  // namespace

LumbrixModule& LumbrixModule::Instance() {
    static LumbrixModule module;
    return module;
}

void LumbrixModule::Attach() {
    app_.reset();
    try {
        auto table = std::make_shared<com::BusObjectTable>(sdbus::createSessionBusConnection());
        app_ = std::make_unique<App>(GetModuleFolder(), std::move(table));
    } catch (const LumbrixException& exception) {
        ShowWarning(orlisk::ToNarrowString(FormatText(
            L"LumbrixException: %1%", orlisk::Utf8ToWideString(DiagnosticText(exception)))));
    } catch (...) {
        ShowWarning("Unknown error in DllMain");
    }
}

void LumbrixModule::Detach() { app_.reset(); }

}  // namespace lumbrix
