#pragma once

#include <string>

#include "platform/com/hresult.h"
#include "platform/com/registrystore.h"

namespace lumbrix {

// The registry entries that make the mail client load the add-in: the per-user add-in and
// smart-tag keys, and one class script per class of the module (the class keys are replaced
// whole on every registration). Registration stops at the first failure and rolls nothing back.
// The store is changed in memory; the caller saves it.
com::HRESULT RegisterModule(com::RegistryStore& registry, const std::string& modulePath);
// Removes exactly those entries, and every parent key they leave empty (shared roots such as
// the CLSID key stay).
com::HRESULT UnregisterModule(com::RegistryStore& registry);

}  // namespace lumbrix
