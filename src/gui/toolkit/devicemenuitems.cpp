#include "toolkit/devicemenuitems.h"

#include <wx/control.h>
#include <wx/menu.h>

#include "engine/core/iremotesettings.h"
#include "toolkit/guiservices.h"
#include "toolkit/menuitemobject.h"

namespace gui {

namespace {

// Asked afresh for every device: the provisioned settings may be replaced at any time.
std::wstring LabelOf(const std::wstring& deviceType) {
    IGuiServices* services = GetGuiServices();
    const mdl::IRemoteSettings* settings =
        services != nullptr ? services->GetRemoteSettings() : nullptr;
    return settings != nullptr ? settings->GetAnswerPlaceLabel(deviceType) : deviceType;
}

}  // namespace

void AppendDeviceMenuItems(
    wxMenu& menu,
    const std::vector<mdl::callcontrol::ICallControlManager::RegisteredDevice>& devices,
    int& counter) {
    for (const auto& device : devices) {
        const int id = kFirstDeviceMenuId + counter++;
        // A provisioned "&" is shown as itself, not taken as a mnemonic marker.
        auto* item =
            new wxMenuItem(&menu, id, wxControl::EscapeMnemonics(LabelOf(device.deviceType)),
                           wxString(), wxITEM_NORMAL);
        item->SetRefData(new MenuItemObject(device));
        menu.Append(item);
    }
}

}  // namespace gui
