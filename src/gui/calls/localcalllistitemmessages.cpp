// The e-mail and SMS about a diverted call: the colleague the call was diverted from learns who
// called, from the user's call-information templates.
#include <optional>
#include <stdexcept>

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "calls/localcalllistitem.h"
#include "engine/calls/icalldiversions.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/individualcontact.h"
#include "engine/core/remoteid.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/statictextex.h"

namespace gui {

namespace {

// Shows a box in the details column that names the party a call was diverted by, with one button
// for an SMS and one for an e-mail about the call. A refresh calls ShowMessageBox, which builds
// the box on first use, fills in the name and reports whether the box takes over from the meta
// line. A click goes through ComposeCallInformation, which works out the recipient from the
// channel's diversions at that moment and hands it to the compose callback with the channel.
// Without a usable recipient nothing is composed.
orlisk::LogChannel g_messageChannel(L"gui");

}  // namespace

// Made the first time a call offers call information, under the meta line: most calls never
// show it.
void LocalCallListItem::BuildMessageBox() {
    // ShowMessageBox calls this on every refresh that offers call information; the box is built
    // once and then reused.
    if (m_messageBox != nullptr) return;
    m_messageBox = new wxStaticBoxSizer(wxHORIZONTAL, this);
    m_messageBox->AddSpacer(5);
    // Keyboard order as the column shows it: the box's controls follow the meta line.
    wxWindow* previous = m_metaInfoText;
    // The last control placed is held by reference and moves on with each call, giving the chain
    // meta line, box, text, SMS button, e-mail button. Calling it in another order would change
    // the way the Tab key goes.
    const auto inOrder = [&previous](wxWindow* control) {
        control->MoveAfterInTabOrder(previous);
        previous = control;
    };
    inOrder(m_messageBox->GetStaticBox());
    // Not a click on the row: the text sits beside the buttons it names.
    m_divertedText = new wxStaticTextEx(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                        wxDefaultSize, 0, "staticTextEx");
    m_divertedText->SetForegroundColour(TextColour(L"localcalllistitem-metainfo"));
    inOrder(m_divertedText);
    m_messageBox->Add(m_divertedText, 1, wxALIGN_CENTER_VERTICAL);
    const auto add = [this, &inOrder](const std::wstring& images,
                                      void (LocalCallListItem::*action)()) {
        auto* button = new wxBitmapButtonEx(
            this, wxID_ANY, GetResourceLoader().GetBitmap(images + L"_n.png", wxBITMAP_TYPE_PNG),
            wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
        button->LoadStateBitmaps(images);
        // The box is made long after the row got its colour, so the button takes the present one;
        // later changes reach it through ColourControls.
        button->SetBackgroundColour(GetBackgroundColour());
        button->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent&) { (this->*action)(); });
        inOrder(button);
        m_messageBox->Add(button, 0, wxALIGN_CENTER_VERTICAL);
        m_messageBox->AddSpacer(5);
        return button;
    };
    m_smsButton = add(L"call_message_sms", &LocalCallListItem::OnSmsBtn);
    m_emailButton = add(L"call_message_email", &LocalCallListItem::OnEmailBtn);
    // Finds the meta line's index in the column. With address line, header and details area at 0
    // to 2 it is 3, and the box goes in at 4, before the second foldable area. Sizer items give a
    // null window and are passed over; the loop ends only because the meta line is in the column.
    std::size_t place = 0;
    while (m_detailsColumn->GetItem(place)->GetWindow() != m_metaInfoText) ++place;
    m_detailsColumn->Insert(place + 1, m_messageBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);
}

void LocalCallListItem::HideMessageBox() {
    // The last argument makes the search go into nested sizers.
    if (m_messageBox != nullptr) m_detailsColumn->Show(m_messageBox, false, true);
}

bool LocalCallListItem::IsCallInformationOffered() const {
    const Services::CallInformation& messages = m_services.callInformation;
    // Both callbacks must be set before the first is called; its answer is asked for anew each
    // time, as it may change while the row exists.
    return messages.offered && messages.compose && messages.offered();
}

// The result tells UpdateMetaInfo who names the diverting party: true means the box does, false
// leaves it to the meta line.
bool LocalCallListItem::ShowMessageBox(const std::wstring& divertingName) {
    if (!IsCallInformationOffered()) {
        HideMessageBox();
        return false;
    }
    BuildMessageBox();
    m_divertedText->SetLabelText(Tr(L"Diverted by: ") + Tr(divertingName));
    // The name is put in after the sentence is translated, so each language can place it: for
    // Sales the English text reads "SMS Sales about this call".
    m_smsButton->SetToolTip(
        orlisk::FillPlaceholders(Tr(L"SMS %1% about this call"), {Tr(divertingName)}));
    m_emailButton->SetToolTip(
        orlisk::FillPlaceholders(Tr(L"Email %1% about this call"), {Tr(divertingName)}));
    // True is returned even while the details are closed and the box stays hidden, since the box
    // still is the place for the name.
    m_detailsColumn->Show(m_messageBox, m_detailsVisible, true);
    return true;
}

bool LocalCallListItem::IsMessageBoxShown() const {
    return m_messageBox != nullptr && m_messageBox->GetStaticBox()->IsShown() &&
           m_emailButton->IsShown();
}

wxString LocalCallListItem::GetDivertedLabel() const {
    return m_divertedText != nullptr ? m_divertedText->GetLabelText() : wxString();
}

// Returns null when the channel knows no diversions, the list is empty, the diverting party asked
// for privacy, or the addresses cannot be used.
std::shared_ptr<mdl::Contact> LocalCallListItem::DivertingRecipient() const {
    const auto* diverted = dynamic_cast<const mdl::ICallDiversions*>(m_channel.get());
    if (diverted == nullptr || diverted->GetDiversions().empty()) return nullptr;
    const mdl::DiversionInfo first = diverted->GetDiversions().front();
    // An empty value and "off" both mean that no privacy was asked for; with any other value the
    // party is not written to.
    if (!first.privacy.empty() && first.privacy != L"off") return nullptr;
    mdl::IContactServices* cards =
        m_services.callInformation.contacts ? m_services.callInformation.contacts() : nullptr;
    // A call that reached the user through a colleague is about the user it was meant for; the
    // caller's note of that user may be unreadable, and the colleague is told then.
    std::optional<sip::NameAddr> meantFor;
    if (const std::string target = GetInitialTargetUser(); !target.empty()) {
        try {
            // If parsing throws, the optional stays empty, and the diverting party is chosen as
            // the recipient further down.
            meantFor.emplace(target);
        } catch (const sip::ParseException& e) {
            ORLISK_LOG(g_messageChannel, orlisk::sev::warning)
                << L"LocalCallListItem::DivertingRecipient: unreadable initial target, the "
                   L"diverting party instead: "
                << orlisk::Utf8ToWideString(e.what());
        }
    }
    try {
        const mdl::RemoteId diverting(first.divertingParty, false);
        // The contact is made for the user the call was meant for if that is known, else for the
        // diverting party; the diverting party's identity goes along in both cases. The contact
        // services may be null here when no callback is set.
        return std::make_shared<mdl::IndividualContact>(
            cards, meantFor ? *meantFor : first.divertingParty, diverting);
    } catch (const sip::ParseException& e) {
        ORLISK_LOG(g_messageChannel, orlisk::sev::warning)
            << L"LocalCallListItem::DivertingRecipient: unusable recipient: "
            << orlisk::Utf8ToWideString(e.what());
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(g_messageChannel, orlisk::sev::warning)
            << L"LocalCallListItem::DivertingRecipient: unusable diverting party: "
            << orlisk::Utf8ToWideString(e.what());
    }
    return nullptr;
}

void LocalCallListItem::OnEmailBtn() { ComposeCallInformation(true); }

void LocalCallListItem::OnSmsBtn() { ComposeCallInformation(false); }

void LocalCallListItem::ComposeCallInformation(bool email) {
    // Asked again at the click, because the offer may have ended since the box was last refreshed.
    if (!IsCallInformationOffered()) return;
    if (auto recipient = DivertingRecipient())
        m_services.callInformation.compose(email, std::move(recipient), m_channel);
}

}  // namespace gui
