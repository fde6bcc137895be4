/*
 * Rebuilds the card from the call's present state, once at construction and again on the call's
 * updated signal. UpdateCard writes the text from BuildCardText, then either closes the card or
 * adds the clickable line that picks the call up and publishes it.
 */
#include "calls/remotepersonalcallitem.h"

#include <wx/intl.h>

#include "engine/core/iremotecallchannel.h"
#include "engine/core/remoteid.h"
#include "orliskutils/stringutils.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"

namespace gui {

namespace {

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

}  // namespace

RemotePersonalCallItem::RemotePersonalCallItem(std::shared_ptr<mdl::IRemoteCallChannel> call,
                                               boost::weak_ptr<mdl::IZiruDerManager> cards,
                                               AnswerPlaces answerPlaces)
    : m_call(std::move(call)),
      m_answerPlaces(std::move(answerPlaces)),
      m_card(std::make_unique<mdl::ZiruDerItem>(std::move(cards), mdl::ZiruDerItemType::Status,
                                                mdl::ZiruDerCloseMode::Default)) {
    // The callback captures this; the scoped connection is declared after the card, so it is cut
    // before the card is destroyed.
    m_updatedConnection = m_call->ConnectUpdated([this] { UpdateCard(); });
    UpdateCard();
}

RemotePersonalCallItem::~RemotePersonalCallItem() = default;

std::wstring RemotePersonalCallItem::BuildCardText() const {
    // The served party is the user's own side; one the server's document lacks has no device.
    const bool fromServed = m_call->IsFromReplacedSide() != 0;
    mdl::RemoteId served;
    const bool present = fromServed ? m_call->GetFrom(served) : m_call->GetTo(served);
    const std::wstring type = !present     ? L""
                              : fromServed ? m_call->GetFromAnswerPlace()
                                           : m_call->GetToAnswerPlace();
    std::wstring label;
    if (!type.empty() && m_answerPlaces) {
        // The first place of the matching type decides, even when its label is empty.
        for (const mdl::AnswerPlaceInfo& place : m_answerPlaces()) {
            if (place.type != type) continue;
            label = place.label;
            break;
        }
    }
    // Type mobile_voip without a label gives "You are currently speaking on your Mobile"; another
    // type without one gets the general sentence.
    if (label.empty() && type == L"mobile_voip") label = Tr(L"Mobile");
    if (label.empty()) return Tr(L"You are currently speaking on another device");
    return orlisk::FillPlaceholders(Tr(L"You are currently speaking on your %1%"), {label});
}

void RemotePersonalCallItem::UpdateCard() {
    // Without this, lines of earlier updates would pile up on the card.
    m_card->ClearMembers();
    m_card->AddTextMember(BuildCardText());
    mdl::DialogInfo::State state{};
    // GetState comes first: the state counts only when it succeeds, and a failure means no offer.
    const bool offered = m_call->GetState(state) && state == mdl::DialogInfo::confirmed &&
                         m_call->IsOwnDevice() && !m_call->IsLocalCall() && m_call->CanPickUp();
    if (!offered) {
        m_card->Close();
        return;
    }
    mdl::IZiruDerItemMember* moveHere = m_card->AddTextMember(Tr(L"Move here"));
    moveHere->SetToolTip(Tr(L"Move call here"));
    // The assignment also drops the connection to the previous "Move here" line.
    m_moveHereConnection = moveHere->ConnectClicked([this] { m_call->PickUp(); }, false);
    m_card->Publish();
}

}  // namespace gui
