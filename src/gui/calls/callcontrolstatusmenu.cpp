/*
 * Fills a popup menu with the devices a call can run on and turns a choice into stored settings.
 * BuildMenu adds a header, then the sorted answer places, then registered phones if call control
 * is on, and records in entries_ what each item index stands for. OnMenuSelected looks the chosen
 * index up there, updates the settings, the call options and the selected device type, and finally
 * raises the device-changed signal. The static functions translate between kinds, type names,
 * labels and image names from one table. The last chosen index is shared by all menus.
 */
#include "calls/callcontrolstatusmenu.h"

#include <algorithm>
#include <array>
#include <tuple>

#include <wx/intl.h>

#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "views/calloptions.h"

namespace gui {

namespace {

orlisk::LogChannel g_menuChannel(L"gui");

// One row per device kind 0 to 7.
struct KindRow {
    // The text under which the kind is stored and selected; DeviceTypeFromString and
    // DeviceTypeName translate through it.
    const wchar_t* type;
    const wchar_t* icon;
    const wchar_t* callButton;
    const wchar_t* shadow;
    // Shown after "Call Using "; null where the whole label is "Call With / Call Control".
    const char* label;
    // The first index of the kind's run of ten answer-place items.
    int answerPlaceBase;
};

// A row's position is its device kind, so rows must not be reordered. The index runs must stay ten
// apart and clear of 20 to 39, which belong to registered devices.
constexpr std::array<KindRow, 8> kKinds{{
    {L"soft", L"phone_small", L"desktop_call_oldchat", L"phone_small_n.png", "Dialcraft", 60},
    {L"desktop", L"device_deskphone_green", L"deskphone_call_oldchat",
     L"device_deskphone_shadow.png", "Desktop phone", 70},
    {L"mobile", L"device_mobile_green", L"mobile_call_oldchat", L"device_mobile_shadow.png",
     "Mobile Phone", 50},
    {L"", L"device_all_green", L"all_call_oldchat", L"device_all_shadow.png", "All Phones", 40},
    {L"fxs", L"device_fxs_green", L"fxs_call_oldchat", L"device_fxs_shadow.png",
     "Analog desktop phone (FXS)", 80},
    {L"external_pbx", L"device_pbx_green", L"pbx_call_oldchat", L"device_pbx_shadow.png",
     "External PBX", 90},
    {L"unknown", L"device_unknown_green", L"unkown_call_oldchat", L"device_unknown_shadow.png",
     nullptr, 100},
    {L"fax", L"device_fax_green", L"fax_call_oldchat", L"device_fax_shadow.png", "Fax", 110},
}};

// Lies outside the table and is known to DeviceTypeName alone. In the other direction
// "mobile_voip" gives kind 2, so the two functions are not exact inverses for it.
constexpr int kMobileVoipKind = 8;
// Registered desk phones use indexes 20 to 29 and registered mobiles 30 to 39, below the
// answer-place runs that start at 40.
constexpr int kDeskDeviceBase = 20;
constexpr int kMobileDeviceBase = 30;
constexpr int kRunLength = 10;
// Past every run: items that would spill into another kind's run are numbered from here.
constexpr int kOverflowBase = 120;

bool IsKnownKind(int kind) { return kind >= 0 && kind <= CallControlStatusMenu::kLastKind; }

// Kinds outside 1 to 7 show as this computer.
const KindRow& ImageRow(int kind) { return kKinds[kind >= 1 && kind <= 7 ? kind : 0]; }

// Kept outside the menu object because the audio panel makes a new menu for each popup; the choice
// has to outlive it to be ticked next time.
int g_lastChosenIndex = 0;

}  // namespace

CallControlStatusMenu::CallControlStatusMenu(Services services) : services_(std::move(services)) {
    Bind(wxEVT_MENU, &CallControlStatusMenu::OnMenuSelected, this);
}

CallControlStatusMenu::~CallControlStatusMenu() = default;

// Compares whole names with case. Callers must be ready for -1, which is not a valid index into
// the table.
int CallControlStatusMenu::DeviceTypeFromString(const std::wstring& type) {
    if (type == L"mobile_voip") return 2;
    for (size_t kind = 0; kind < kKinds.size(); ++kind)
        if (type == kKinds[kind].type) return static_cast<int>(kind);
    return -1;
}

// Accepts any number: -1 gives "none", and values beyond the known kinds give "default".
std::wstring CallControlStatusMenu::DeviceTypeName(int kind) {
    if (IsKnownKind(kind)) return kKinds[kind].type;
    if (kind == kMobileVoipKind) return L"mobile_voip";
    if (kind == -1) return L"none";
    return L"default";
}

wxString CallControlStatusMenu::GetDeviceLabel(int kind) {
    // The null check covers a known kind without a label of its own, kind 6. For kind 7 the result
    // is "Call Using " followed by "Fax", each part translated separately.
    if (!IsKnownKind(kind) || kKinds[kind].label == nullptr)
        return wxGetTranslation("Call With / Call Control");
    return wxGetTranslation("Call Using ") + wxGetTranslation(kKinds[kind].label);
}

std::wstring CallControlStatusMenu::GetDeviceIconName(int kind) { return ImageRow(kind).icon; }

std::wstring CallControlStatusMenu::GetDeviceCallButtonName(int kind) {
    return ImageRow(kind).callButton;
}

std::wstring CallControlStatusMenu::GetDeviceShadowImageName(int kind) {
    return ImageRow(kind).shadow;
}

std::wstring CallControlStatusMenu::GetDeviceCallButtonImageName(int kind) {
    // For kind 2 this gives "mobile_call_oldchat_n.png".
    return GetDeviceCallButtonName(kind) + L"_n.png";
}

int CallControlStatusMenu::GetLastChosenIndex() { return g_lastChosenIndex; }

void CallControlStatusMenu::SetLastChosenIndex(int index) { g_lastChosenIndex = index; }

boost::signals2::connection CallControlStatusMenu::ConnectDeviceChanged(
    const std::function<void(int)>& slot) {
    return deviceChanged_.connect(slot);
}

void CallControlStatusMenu::BuildMenu() {
    // Lets the menu be built again: items of an earlier build are removed by the ids in entries_,
    // so the map may be cleared only afterwards.
    for (const auto& [index, entry] : entries_)
        if (FindItem(kIdBase + index) != nullptr) Destroy(kIdBase + index);
    entries_.clear();
    AppendHeader();
    std::vector<mdl::AnswerPlaceInfo> places =
        services_.answerPlaces ? services_.answerPlaces() : std::vector<mdl::AnswerPlaceInfo>{};
    const auto order = [](const mdl::AnswerPlaceInfo& a, const mdl::AnswerPlaceInfo& b) {
        return std::tie(a.type, a.label, a.uri) < std::tie(b.type, b.label, b.uri);
    };
    // std::unique drops only neighbouring duplicates, so equal places must first be sorted
    // together. The sorted position also decides each item's index.
    std::sort(places.begin(), places.end(), order);
    places.erase(std::unique(places.begin(), places.end(),
                             [](const auto& a, const auto& b) {
                                 return a.type == b.type && a.label == b.label && a.uri == b.uri;
                             }),
                 places.end());
    // An answer place of unknown kind stops the build here; the items added so far stay, but no
    // registered devices follow.
    if (!AppendAnswerPlaces(places)) return;
    if (services_.settings->IsCallControlEnabled()) AppendRegisteredDevices(places);
}

void CallControlStatusMenu::AppendHeader() {
    if (FindItem(kHeaderId) != nullptr) Destroy(kHeaderId);
    const wxString label = services_.settings->IsCallControlEnabled()
                               ? wxGetTranslation("Call Control")
                               : wxGetTranslation("Call With");
    Append(kHeaderId, label, label);
    // The header is a caption. Its id is kIdBase + 1, and index 1 lies below every run, so no
    // device item can take it.
    Enable(kHeaderId, false);
}

bool CallControlStatusMenu::AppendAnswerPlaces(const std::vector<mdl::AnswerPlaceInfo>& places) {
    // While no device is set in the options, all answer places are ticked.
    const std::wstring& current = services_.options->device;
    for (size_t i = 0; i < places.size(); ++i) {
        const int kind = DeviceTypeFromString(places[i].type);
        if (!IsKnownKind(kind)) {
            ORLISK_LOG(g_menuChannel, orlisk::sev::warning)
                << L"CallControlStatusMenu::AppendAnswerPlaces: answer place type \""
                << places[i].type << L"\" names no device; the menu ends here";
            return false;
        }
        // The offset is the position in the whole list, not among places of the same kind. A
        // mobile place in third position wants 50 + 2 = 52, which is menu id 1152.
        AppendItem(kKinds[kind].answerPlaceBase + static_cast<int>(i), Entry{kind, false},
                   places[i].label, current.empty() || places[i].type == current);
    }
    return true;
}

// A registered desk or mobile phone is offered only when no answer place stands for its kind.
void CallControlStatusMenu::AppendRegisteredDevices(
    const std::vector<mdl::AnswerPlaceInfo>& places) {
    const auto hasPlaceOf = [&](int kind) {
        return std::any_of(places.begin(), places.end(), [&](const mdl::AnswerPlaceInfo& place) {
            return DeviceTypeFromString(place.type) == kind;
        });
    };
    const bool deskPlace = hasPlaceOf(1);
    const bool mobilePlace = hasPlaceOf(2);
    const std::vector<RegisteredDevice> devices = services_.registeredDevices
                                                      ? services_.registeredDevices()
                                                      : std::vector<RegisteredDevice>{};
    // Only the first device of each kind counts. The flag is set even when an answer place already
    // covers the kind, so later devices of that kind are passed over as well.
    bool deskSeen = false;
    bool mobileSeen = false;
    for (size_t position = 0; position < devices.size(); ++position) {
        const int kind = DeviceTypeFromString(devices[position].deviceType);
        // The position in the device list goes into the index: with a mobile first and a desk
        // phone second, the items get 30 and 21.
        const int offset = static_cast<int>(position);
        if (kind == 1 && !deskSeen) {
            deskSeen = true;
            if (!deskPlace)
                AppendItem(kDeskDeviceBase + offset, Entry{1, true},
                           wxGetTranslation("Desktop phone"), false);
        } else if (kind == 2 && !mobileSeen) {
            mobileSeen = true;
            if (!mobilePlace)
                AppendItem(kMobileDeviceBase + offset, Entry{2, true},
                           wxGetTranslation("Mobile phone"), false);
        }
    }
}

void CallControlStatusMenu::AppendItem(int wantedIndex, const Entry& entry, const wxString& label,
                                       bool checked) {
    const int index = AllocateIndex(wantedIndex, entry);
    const int id = kIdBase + index;
    if (FindItem(id) != nullptr) Destroy(id);
    auto* item = new wxMenuItem(this, id, label, label, wxITEM_CHECK);
    Append(item);
    // A registered device shows whether it was the last choice of any menu.
    item->Check(entry.registeredDevice ? index == g_lastChosenIndex : checked);
    // Recorded for OnMenuSelected, and also to mark the index as taken for the next AllocateIndex
    // call.
    entries_[index] = entry;
}

int CallControlStatusMenu::AllocateIndex(int wantedIndex, const Entry& entry) const {
    const int runStart = entry.registeredDevice
                             ? (entry.kind == 1 ? kDeskDeviceBase : kMobileDeviceBase)
                             : kKinds[entry.kind].answerPlaceBase;
    // A mobile place in eleventh position wants 60, which is past its run of 50 to 59 and belongs
    // to "soft", so it moves to 120 even if 60 is free.
    if (wantedIndex < runStart + kRunLength && !entries_.contains(wantedIndex)) return wantedIndex;
    int index = kOverflowBase;
    while (entries_.contains(index)) ++index;
    return index;
}

void CallControlStatusMenu::OnMenuSelected(wxCommandEvent& event) {
    const int index = event.GetId() - kIdBase;
    const auto found = entries_.find(index);
    // Commands from items not recorded by AppendItem are passed on to other handlers.
    if (found == entries_.end()) {
        event.Skip();
        return;
    }
    g_lastChosenIndex = index;
    // A copy, so that the kind is still valid below even if a callback changes entries_.
    const Entry entry = found->second;
    mdl::IAppSettingsManager& settings = *services_.settings;
    const auto select = [this](const std::wstring& type) {
        if (services_.selectDeviceType) services_.selectDeviceType(type);
    };
    if (entry.registeredDevice) {
        // A registered device is not an answer place: the stored type is cleared and the call
        // options go to "soft", while the phone's own type is given to call control.
        settings.SetAnswerPlaceType(L"");
        services_.options->device = L"soft";
        select(DeviceTypeName(entry.kind));
    } else {
        settings.SetAnswerPlaceType(DeviceTypeName(entry.kind));
        // Read back so that the options and the selection follow what the settings actually hold.
        // If nothing was kept, the options stay unchanged and "soft" is selected.
        const std::wstring stored = settings.GetAnswerPlaceType();
        if (!stored.empty()) {
            services_.options->device = stored;
            select(stored);
        } else {
            select(L"soft");
        }
    }
    ORLISK_LOG(g_menuChannel, orlisk::sev::info) << L"CallControlStatusMenu::OnMenuSelected: item "
                                                 << event.GetId() << L" kind " << entry.kind;
    // Raised last, so listeners find the settings, options and selection already updated.
    deviceChanged_(entry.kind);
}

}  // namespace gui
