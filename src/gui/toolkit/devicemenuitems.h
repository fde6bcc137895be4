#pragma once

#include <vector>

#include "engine/core/icallcontrolmanager.h"

class wxMenu;

namespace gui {

// The first command id of the device menu items; each item takes this plus a running number.
constexpr int kFirstDeviceMenuId = 1000;

// Appends one command per device to `menu`, in order, after what it holds: the provisioned
// answer-place label of the device's type as text (the type itself when none is provisioned;
// an "&" shows as itself),
// id kFirstDeviceMenuId + `counter` (advanced by one per item), and a copy of the device as the
// item's MenuItemObject. GUI thread only.
void AppendDeviceMenuItems(
    wxMenu& menu,
    const std::vector<mdl::callcontrol::ICallControlManager::RegisteredDevice>& devices,
    int& counter);

}  // namespace gui
