#pragma once

#include <wx/object.h>

#include "engine/core/icallcontrolmanager.h"

class wxMenuItem;

namespace gui {

// The device a device menu command stands for: the reference data of exactly one menu item,
// which owns it and frees it with itself.
class MenuItemObject : public wxObjectRefData {
public:
    explicit MenuItemObject(const mdl::callcontrol::ICallControlManager::RegisteredDevice& device)
        : device_(device) {}

    const mdl::callcontrol::ICallControlManager::RegisteredDevice& GetDevice() const {
        return device_;
    }

    // The object an item of a device menu carries; null for any other item.
    static const MenuItemObject* Of(const wxMenuItem& item);

private:
    const mdl::callcontrol::ICallControlManager::RegisteredDevice device_;
};

}  // namespace gui
