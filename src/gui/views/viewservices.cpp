#include "views/iviewservices.h"

namespace gui {

namespace {

IViewServices* g_services = nullptr;

}  // namespace

IViewServices* GetViewServices() { return g_services; }

IViewServices* SetViewServices(IViewServices* services) {
    IViewServices* previous = g_services;
    g_services = services;
    return previous;
}

}  // namespace gui
