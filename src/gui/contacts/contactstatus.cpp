#include "contacts/contactstatus.h"

#include <array>

#include <wx/intl.h>

#include "engine/core/iremotesettings.h"
#include "toolkit/guiservices.h"

namespace gui {

namespace {

struct Known {
    ContactStatus::ContactStatusID id;
    const wchar_t* server;
};

// In the order a server text is matched.
constexpr std::array<Known, 4> kServerTexts = {{{ContactStatus::Blocked, L"BLOCKED"},
                                                {ContactStatus::Favorite, L"FAVORITE"},
                                                {ContactStatus::Vip, L"VIP"},
                                                {ContactStatus::Contact, L"CONTACT"}}};

bool OffersAllStatuses() {
    IGuiServices* services = GetGuiServices();
    const mdl::IRemoteSettings* remote = services ? services->GetRemoteSettings() : nullptr;
    return remote != nullptr && remote->IsFeatureEnabled(L"contactStatus");
}

}  // namespace

std::vector<ContactStatus::Entry> GetContactStatusEntries() {
    std::vector<ContactStatus::Entry> entries = {
        {ContactStatus::Favorite, _("Favorite"), L"contact_favourite.png"},
        {ContactStatus::Contact, _("Contact"), L"contact_contact.png"}};
    if (OffersAllStatuses()) {
        entries.push_back({ContactStatus::Vip, _("VIP"), L"contact_vip.png"});
        entries.push_back({ContactStatus::Blocked, _("Blocked"), L"contact_block.png"});
    }
    return entries;
}

std::wstring ContactStatusToString(int status) {
    for (const Known& known : kServerTexts) {
        if (known.id == status) return known.server;
    }
    return {};
}

int ContactStatusFromString(const std::wstring& text) {
    for (const Known& known : kServerTexts) {
        if (text == known.server) return known.id;
    }
    return ContactStatus::None;
}

}  // namespace gui
