#include "toolkit/guiservices.h"

#include <stdexcept>

#include <wx/colour.h>

#include "toolkit/iappsettings.h"

namespace gui {

namespace {

IGuiServices* g_services = nullptr;

}  // namespace

IGuiServices* GetGuiServices() { return g_services; }

IGuiServices* SetGuiServices(IGuiServices* services) {
    IGuiServices* previous = g_services;
    g_services = services;
    return previous;
}

IResourceLoader2& GetResourceLoader() {
    IResourceLoader2* loader = g_services ? g_services->GetResourceLoader() : nullptr;
    if (!loader) throw std::logic_error("no resource loader: the application has not created it");
    return *loader;
}

wxColour GetAppColour(const std::wstring& key, const wxColour& fallback) {
    if (!g_services) return fallback;
    return g_services->GetAppSettings().GetColour(key, fallback);
}

}  // namespace gui
