#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <boost/signals2/signal.hpp>

#include "engine/core/answerplaceinfo.h"
#include "engine/core/icallcontrolmanager.h"

namespace mdl {
class IAppSettingsManager;
struct CallOptions;
}  // namespace mdl

namespace gui {

// The drop-down behind the audio panel's "call with" button: the device the next calls run on
// (this computer, a provisioned answer place or, with call control, a registered desk or mobile
// phone). Choosing an item stores the answer place type, sets the call options' device type and
// the call-control manager's selected type, then tells its listeners the device kind. Also holds
// the device-kind tables the call rows and the audio panel share. Made, popped up and deleted by
// its owner; GUI thread only.
class CallControlStatusMenu final : public wxMenu {
public:
    using RegisteredDevice = mdl::callcontrol::ICallControlManager::RegisteredDevice;

    // Device kinds: 0 this computer, 1 desk phone, 2 mobile, 3 all phones, 4 analog phone,
    // 5 external PBX, 6 unknown, 7 fax; 8 stands for "mobile_voip" and -1 for any other type.
    static constexpr int kLastKind = 7;
    static constexpr int kHeaderId = 1101;
    static constexpr int kIdBase = 1100;

    struct Services {
        mdl::IAppSettingsManager* settings = nullptr;
        mdl::CallOptions* options = nullptr;
        std::function<std::vector<mdl::AnswerPlaceInfo>()> answerPlaces;
        // The user's registered devices in server order; empty without call control.
        std::function<std::vector<RegisteredDevice>()> registeredDevices;
        // Sets the call-control manager's selected device type; may be empty.
        std::function<void(const std::wstring&)> selectDeviceType;
    };

    explicit CallControlStatusMenu(Services services);
    ~CallControlStatusMenu() override;
    CallControlStatusMenu(const CallControlStatusMenu&) = delete;
    CallControlStatusMenu& operator=(const CallControlStatusMenu&) = delete;

    void BuildMenu();
    boost::signals2::connection ConnectDeviceChanged(const std::function<void(int)>& slot);
    void OnMenuSelected(wxCommandEvent& event);

    static int DeviceTypeFromString(const std::wstring& type);
    static std::wstring DeviceTypeName(int kind);
    static wxString GetDeviceLabel(int kind);
    static std::wstring GetDeviceIconName(int kind);
    static std::wstring GetDeviceCallButtonName(int kind);
    static std::wstring GetDeviceShadowImageName(int kind);
    static std::wstring GetDeviceCallButtonImageName(int kind);

    // The index (id less 1100) of the last item chosen in any menu; 0 at start.
    static int GetLastChosenIndex();
    static void SetLastChosenIndex(int index);

private:
    // What an item stands for: its kind and whether it is a registered device of the
    // call-control manager rather than an answer place.
    struct Entry {
        int kind = 0;
        bool registeredDevice = false;
    };

    void AppendHeader();
    // False when an answer place of no known kind ends the build.
    bool AppendAnswerPlaces(const std::vector<mdl::AnswerPlaceInfo>& places);
    void AppendRegisteredDevices(const std::vector<mdl::AnswerPlaceInfo>& places);
    // GTK shows no image on a check item: the items carry their labels only.
    void AppendItem(int wantedIndex, const Entry& entry, const wxString& label, bool checked);
    // `wantedIndex` while it lies in the run of ten ids that belongs to the entry's kind and is
    // free, else the next free index above every run.
    int AllocateIndex(int wantedIndex, const Entry& entry) const;

    Services services_;
    std::map<int, Entry> entries_;
    boost::signals2::signal<void(int)> deviceChanged_;
};

}  // namespace gui
