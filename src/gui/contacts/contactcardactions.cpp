/*
 * Wires a contact card's clickable labels to their effects: a click on a number places a call, a
 * click on the e-mail label opens a draft. The click travels from the card's signal to a handler
 * here; for a call the provider function is asked at that moment and its answer, which may be
 * null, is handed on with the target. The factory at the end builds a card in Full mode and
 * connects it only when its labels are to be clickable.
 */
#include "contacts/contactcardactions.h"

#include <utility>

#include <wx/colour.h>
#include <wx/window.h>

#include "calls/icallmanager.h"
#include "contacts/contactinfocontrol.h"
#include "contacts/mailtoaddresses.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/platformutils.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/palette.h"

namespace gui {

namespace {
orlisk::LogChannel g_cardActionsChannel(L"ContactCard");
}  // namespace

void CallFromContactCard(mdl::ICallManager* calls, const sip::NameAddr& target) {
    if (calls == nullptr) {
        ORLISK_LOG(g_cardActionsChannel, orlisk::sev::info)
            << L"CallFromContactCard: no call manager";
        return;
    }
    calls->CallAddress(target);
}

void WriteFromContactCard(const std::wstring& address) {
    if (!OpenMailto(L"mailto:" + MailtoAddresses({address}, L';')))
        ORLISK_LOG(g_cardActionsChannel, orlisk::sev::info)
            << L"WriteFromContactCard: no mail program";
}

// The card owns its signals: the connections end with it.
void ConnectContactCardActions(ContactInfoControl& card,
                               std::function<mdl::ICallManager*()> calls) {
    card.ConnectCallRequested([calls = std::move(calls)](const sip::NameAddr& target) {
        CallFromContactCard(calls ? calls() : nullptr, target);
    });
    card.ConnectEmailRequested(&WriteFromContactCard);
}

// The card keeps `record` as a plain pointer and reads the e-mail address from it again at a
// click, so the record must outlive the card or be replaced through Reset.
std::shared_ptr<ContactInfoControl> MakeDetailsContactCard(
    wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record, bool clickableLabels,
    std::function<mdl::ICallManager*()> calls) {
    // Black where the card's background is light, readable where the theme's is dark.
    const wxColour text = Palette::Readable(*wxBLACK, parent->GetBackgroundColour());
    auto card = std::make_shared<ContactInfoControl>(parent, sizer, record, clickableLabels,
                                                     ContactInfoControl::Full, text, text, nullptr,
                                                     true, true);
    if (clickableLabels) ConnectContactCardActions(*card, std::move(calls));
    return card;
}

}  // namespace gui
