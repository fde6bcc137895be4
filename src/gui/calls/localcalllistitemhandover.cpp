// Handing the local call row's call elsewhere: the move line that offers the user's answer
// places or, for a call on another device, the user's registered devices, and the external
// applications opened for the call.
#include <exception>

#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "calls/iexternalapplicationhelper.h"
#include "calls/localcalllistitem.h"
#include "engine/core/answerplaceinfo.h"
#include "engine/core/ihttpcallchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/remoteid.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "presence/iziruderitem.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

orlisk::LogChannel g_handOverChannel(L"gui");

// Answer places a call can be moved to: with an address, and not this computer.
std::vector<mdl::AnswerPlaceInfo> MoveTargets(const mdl::IRemoteSettings* remote) {
    std::vector<mdl::AnswerPlaceInfo> targets;
    if (remote == nullptr) return targets;
    for (const mdl::AnswerPlaceInfo& place : remote->GetAnswerPlaces()) {
        if (!place.uri.empty() && place.type != L"soft") targets.push_back(place);
    }
    return targets;
}

std::wstring Bracketed(const std::wstring& text) { return L" [" + text + L"]"; }

}  // namespace

std::wstring LocalCallListItem::GetMoveChoiceLabel(
    const Device& device, const std::function<std::wstring(const std::wstring&)>& placeLabel,
    const std::wstring& applicationName) {
    const std::wstring& type = device.type;
    if (type == L"soft") return placeLabel(type) + Bracketed(applicationName);
    if (type == L"desktop") {
        std::wstring label = placeLabel(type);
        if (!device.address.empty() && !device.name.empty())
            return label + Bracketed(device.address + L", " + device.name);
        if (!device.address.empty() || !device.name.empty())
            return label + Bracketed(device.address + device.name);
        return label;
    }
    if (type == L"mobile" || type == L"fxs") return placeLabel(type) + Bracketed(device.address);
    if (type == L"external_pbx") {
        try {
            const sip::Uri uri(orlisk::ToNarrowString(device.address));
            if (uri.scheme() == "tel")
                return placeLabel(type) + Bracketed(orlisk::Utf8ToWideString(uri.user()));
        } catch (const sip::ParseException&) {
            // An address that is no URI names no number: the label stands alone.
        }
        return placeLabel(type);
    }
    return type + L"," + Bracketed(device.address);
}

// Built only when the call has somewhere to go: for a call on another device, the user's other
// registered devices; for a call here, more than one provisioned answer place.
void LocalCallListItem::BuildMoveLine(wxBoxSizer* column) {
    const std::shared_ptr<const mdl::IRemoteSettings> remote =
        m_services.remoteSettings ? m_services.remoteSettings() : nullptr;
    std::vector<std::wstring> labels;
    if (GetKind() == kOwnDeviceCall) {
        const auto call = std::dynamic_pointer_cast<mdl::IHttpCallChannel>(m_channel);
        if (!call || !m_services.registeredDevices) return;
        const std::wstring ownType = call->GetSelectedDeviceType();
        const auto placeLabel = [&remote](const std::wstring& type) {
            return remote ? remote->GetAnswerPlaceLabel(type) : type;
        };
        for (const RegisteredDevice& device : m_services.registeredDevices()) {
            if (device.deviceType == ownType) continue;
            labels.push_back(GetMoveChoiceLabel({device.id, device.deviceType, device.subType},
                                                placeLabel, m_services.applicationName));
            m_moveDevices.push_back(device);
        }
        if (labels.empty()) return;
    } else {
        if (!remote || remote->GetAnswerPlaces().size() <= 1) return;
        for (const mdl::AnswerPlaceInfo& place : MoveTargets(remote.get()))
            labels.push_back(place.label);
    }
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    m_moveLabel = new wxStaticText(this, wxID_ANY, Tr(L"Move this call to: "));
    line->Add(m_moveLabel, 0, wxLEFT, 5);
    m_moveChoice = new wxChoice(this, wxID_ANY);
    for (const std::wstring& label : labels) m_moveChoice->Append(label);
    LabelAccessible(*m_moveLabel, *m_moveChoice);
    line->Add(m_moveChoice, 0, wxLEFT | wxRIGHT, 5);
    m_moveButton = new wxBitmapButtonEx(
        this, kMoveId, GetResourceLoader().GetBitmap(L"move_to_n.png", wxBITMAP_TYPE_PNG),
        wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    m_moveButton->LoadStateBitmaps(L"move_to");
    m_moveButton->SetToolTip(Tr(L"Move Call"));
    line->Add(m_moveButton, 0, wxRIGHT, 5);
    if (m_moveChoice->GetCount() > 0) m_moveChoice->SetSelection(0);
    column->Add(line, 0, wxEXPAND | wxALL, 5);
}

void LocalCallListItem::MoveToChosenPlace() {
    if (m_moveChoice == nullptr || m_moveChoice->GetSelection() == wxNOT_FOUND) return;
    if (GetKind() == kOwnDeviceCall)
        MoveToChosenDevice();
    else
        MoveToChosenAnswerPlace();
}

// This computer picks the call up through its dialog; any other device gets it through call
// control. The entry's device is the one listed when the row was built.
void LocalCallListItem::MoveToChosenDevice() {
    const auto call = std::dynamic_pointer_cast<mdl::IHttpCallChannel>(m_channel);
    const auto chosen = static_cast<std::size_t>(m_moveChoice->GetSelection());
    if (!call || chosen >= m_moveDevices.size()) return;
    const RegisteredDevice& device = m_moveDevices[chosen];
    ORLISK_LOG(g_handOverChannel, orlisk::sev::info)
        << L"LocalCallListItem::MoveToChosenDevice: " << device.deviceType << L" " << device.id;
    if (device.deviceType == L"soft")
        call->PickUp();
    else
        call->Move(device);
}

// The first answer place labelled as chosen whose address reads as a SIP URI takes the call;
// the user's own name goes with it.
void LocalCallListItem::MoveToChosenAnswerPlace() {
    const std::wstring chosen = m_moveChoice->GetStringSelection().ToStdWstring();
    const std::shared_ptr<const mdl::IRemoteSettings> remote = m_services.remoteSettings();
    if (!remote) return;
    for (const mdl::AnswerPlaceInfo& place : MoveTargets(remote.get())) {
        if (place.label != chosen) continue;
        try {
            sip::NameAddr target{sip::Uri(orlisk::ToNarrowString(place.uri))};
            target.displayName() = orlisk::ToNarrowString(remote->GetDisplayName());
            m_channel->TransferTo(mdl::RemoteId(target, false), false, false, true);
            return;
        } catch (const sip::ParseException& e) {
            ORLISK_LOG(g_handOverChannel, orlisk::sev::error)
                << L"LocalCallListItem::MoveToChosenAnswerPlace: unusable answer place address: "
                << orlisk::Utf8ToWideString(e.what());
        }
    }
}

std::vector<std::wstring> LocalCallListItem::GetShortcutApplications() const {
    std::vector<std::wstring> descriptions;
    mdl::IExternalApplicationHelper* helper =
        m_services.applications ? m_services.applications() : nullptr;
    if (helper == nullptr) return descriptions;
    for (const mdl::ExternalApplication& application : helper->GetApplications())
        if (application.showShortcut) descriptions.push_back(application.description);
    return descriptions;
}

// One application opens at once; several are offered in a menu below the button. The menu's
// ids index the descriptions taken when it opened, so every entry launches the one it shows,
// however many there are.
void LocalCallListItem::OnLaunchButton() {
    const std::vector<std::wstring> descriptions = GetShortcutApplications();
    if (descriptions.empty()) return;
    if (descriptions.size() == 1) {
        LaunchApplication(descriptions.front());
        return;
    }
    wxMenu menu;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        // A single "&" would mark a mnemonic and vanish from the entry.
        wxString label(descriptions[i]);
        label.Replace("&", "&&");
        menu.Append(kFirstLaunchEntryId + static_cast<int>(i), label, descriptions[i]);
    }
    const wxPoint below = m_launchButton->GetPosition() + wxPoint(0, m_launchButton->GetSize().y);
    const int chosen = GetPopupMenuSelectionFromUser(menu, below) - kFirstLaunchEntryId;
    if (chosen < 0 || chosen >= static_cast<int>(descriptions.size())) return;
    LaunchApplication(descriptions[static_cast<std::size_t>(chosen)]);
}

// The helper may throw on a template it cannot expand; that must not reach the event loop.
void LocalCallListItem::LaunchApplication(const std::wstring& description) {
    mdl::IExternalApplicationHelper* helper =
        m_services.applications ? m_services.applications() : nullptr;
    if (helper == nullptr) return;
    try {
        if (helper->LaunchApplication(description, m_channel)) return;
        PostCard(m_services.cards,
                 orlisk::FillPlaceholders(
                     Tr(L"Failed to launch the application named %1%. Please check the URI"),
                     {description}),
                 mdl::ZiruDerAutoClose::Long, mdl::ZiruDerIcon::Exclamation);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_handOverChannel, orlisk::sev::error)
            << L"LocalCallListItem::LaunchApplication: " << orlisk::Utf8ToWideString(e.what());
        PostCard(m_services.cards, Tr(L"Failed to launch the application. Please check your URI's"),
                 mdl::ZiruDerAutoClose::Long, mdl::ZiruDerIcon::Exclamation);
    }
}

}  // namespace gui
