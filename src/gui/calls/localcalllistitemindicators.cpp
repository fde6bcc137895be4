// The smaller displays of the local call row that follow signals of its call: the network
// quality meter, the notice line under the title and the status cards about the microphone,
// the recording and the call's own notices, the blinking of a call that needs attention, and the
// two "Details" arrows.
#include <climits>

#include <wx/generic/statbmpg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/wupdlock.h>

#include "calls/localcalllistitem.h"
#include "engine/core/iadhocconfchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "platform/asyncexec.h"
#include "presence/ziruderitem.h"
#include "toolkit/bitmapgauge.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/listwindow.h"
#include "toolkit/statictextex.h"

namespace gui {

namespace {

struct QualityStep {
    int above;  // [percent]
    const wchar_t* word;
    int level;
};

// Highest first; the last step takes everything below.
constexpr QualityStep kQualitySteps[] = {
    {95, L"excellent", 18}, {90, L"very good", 15}, {85, L"good", 11},
    {80, L"fair", 8},       {65, L"low", 0},        {INT_MIN, L"very low", 0},
};

orlisk::LogChannel g_indicatorChannel(L"gui");

constexpr int kBlinkIntervalMs = 700;

const QualityStep& QualityStepOf(int percent) {
    const QualityStep* step = std::begin(kQualitySteps);
    while (percent <= step->above) ++step;
    return *step;
}

std::wstring QualityText(int percent) {
    return orlisk::FillPlaceholders(LocalCallListItem::Tr(L"The network quality is %1%."),
                                    {LocalCallListItem::Tr(QualityStepOf(percent).word)});
}

}  // namespace

void LocalCallListItem::BuildNoticeLine() {
    m_noticeSizer = new wxBoxSizer(wxHORIZONTAL);
    GetSizer()->Add(m_noticeSizer, 0, wxEXPAND);
    m_noticeBitmap = new wxStaticBitmap(
        this, wxID_ANY,
        GetResourceLoader().GetBitmap(L"ziruder_exclamation.png", wxBITMAP_TYPE_PNG),
        wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    m_noticeSizer->Add(m_noticeBitmap, 0, wxALL, 5);
    m_noticeText = new wxStaticTextEx(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, 0, "staticTextEx");
    m_noticeSizer->Add(m_noticeText, 1, wxALL, 6);
    GetSizer()->Show(m_noticeSizer, false);
}

// The subscriptions end with the row: each handle disconnects when the row lets it go.
void LocalCallListItem::ConnectIndicators() {
    using ChannelPtr = std::shared_ptr<mdl::ILocalCallChannel>;
    m_indicatorConnections = {
        m_channel->ConnectLevelsChanged(
            [this](const ChannelPtr&, int, int, int quality) { UpdateNetworkQuality(quality); }),
        m_channel->ConnectSilentMicrophone(
            [this](const ChannelPtr&, bool silent) { OnNoMicrophoneSignal(silent); }),
        m_channel->ConnectHoldReminder([this](const ChannelPtr&) { OnHoldNotice(); }),
        m_channel->ConnectCallFailure(
            [this](const ChannelPtr&, const std::wstring& text) { OnTextNotice(text); }),
        m_channel->ConnectRecordingRequestDone(
            [this](const ChannelPtr&, bool start, bool succeeded, int) {
                OnRecordRequestDone(start, succeeded);
            }),
        m_channel->ConnectTransferCompleted(
            [this](const ChannelPtr&, long status, const std::wstring& target) {
                OnTransferCompleted(status, target);
            }),
        m_channel->ConnectTransferSucceeded([this](mdl::ICallControl&) { OnTransferSucceeded(); }),
        m_channel->ConnectTransferFailed([this](mdl::ICallControl&) { m_userTransfer = false; }),
    };
    if (m_services.meet) {
        m_meetChangedConnection = m_services.meet->ConnectOnChanged(
            [this](const std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>&) {
                UpdateControls();
            });
        m_meetRecordingConnection = m_services.meet->ConnectOnRecordingRequestDone(
            [this](const std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>&) {
                UpdateControls();
            });
    }
}

void LocalCallListItem::UpdateNetworkQuality(int percent) {
    m_qualityPercent = percent;
    if (m_qualityGauge == nullptr) return;
    m_qualityGauge->SetValue(QualityStepOf(percent).level);
    m_qualityGauge->SetToolTip(QualityText(percent));
}

void LocalCallListItem::ShowNotice(int kind, const std::wstring& text) {
    m_noticeText->SetLabelText(kind == 0 ? std::wstring() : Tr(text));
    const bool shown = kind == 1 || kind == 2;
    if (shown)
        m_noticeBitmap->SetBitmap(
            GetResourceLoader().GetBitmap(L"ziruder_exclamation.png", wxBITMAP_TYPE_PNG));
    GetSizer()->Show(m_noticeSizer, shown, true);
    GetSizer()->Layout();
}

// Every call uses the same microphone: a report from another call replaces the card it left.
void LocalCallListItem::OnNoMicrophoneSignal(bool silent) {
    SharedCallCards& shared = *m_services.sharedCards;
    shared.RemoveNoMicrophoneCard(this);
    if (!silent) return;
    auto card = std::make_unique<mdl::ZiruDerItem>(m_services.cards, mdl::ZiruDerItemType::Call,
                                                   mdl::ZiruDerCloseMode::Default);
    card->AddTextMember(Tr(L"No microphone signal detected. Please check your microphone."));
    card->SetIcon(mdl::ZiruDerIcon::Exclamation);
    card->Publish();
    shared.ReplaceNoMicrophoneCard(this, std::move(card));
}

void LocalCallListItem::OnRecordRequestDone(bool start, bool succeeded) {
    UpdateControls();
    if (start && !succeeded)
        PostCard(m_services.cards, Tr(L"Start Recording Failed"), mdl::ZiruDerAutoClose::Short,
                 mdl::ZiruDerIcon::Exclamation);
}

void LocalCallListItem::OnTextNotice(const std::wstring& text) {
    PostCard(m_services.cards, Tr(text), mdl::ZiruDerAutoClose::Long,
             mdl::ZiruDerIcon::Exclamation);
}

void LocalCallListItem::Blink(int step) {
    const wxWindowUpdateLocker frozen(this);
    const wxColour other =
        GetBackgroundColour() == m_normalBackground ? m_failedBackground : m_normalBackground;
    if (step % 2 == 1) {
        OnStateChanged(m_channel);
        // The refresh found the call settled and stopped the blinking.
        if (!m_blinkTimer) return;
    } else {
        SetBackgroundColour(other);
    }
    Refresh(true);
    m_blinkTimer =
        std::make_unique<mdl::AsyncExec>([this, step] { Blink(step + 1); }, kBlinkIntervalMs, true);
}

void LocalCallListItem::ExpandDetails(bool open) {
    const wxWindowUpdateLocker frozen(this);
    m_detailsExpanded = open;
    // With no card yet the area closes again.
    if (open) ShowContactDetails();
    ApplyDetailsRows();
    OnTargetInfoPanelUpdated(m_targetInfoPanel);
    if (ListWindow* list = GetListWindow()) list->ScrollToItem(this);
}

// Only a call meant for another user has a remote-party panel to open.
void LocalCallListItem::ShowTargetInfo(bool open) {
    const wxWindowUpdateLocker frozen(this);
    m_targetInfoExpanded = open && !GetInitialTargetUser().empty();
    ApplyDetailsRows();
    OnTargetInfoPanelUpdated(m_targetInfoPanel);
    if (ListWindow* list = GetListWindow()) list->ScrollToItem(this);
}

void LocalCallListItem::OnDetailsChevron() { ExpandDetails(!m_detailsExpanded); }

void LocalCallListItem::OnTargetInfoChevron() { ShowTargetInfo(!m_targetInfoExpanded); }

// The remote-party panel is for the attendant, who asked for it.
void LocalCallListItem::ApplyDetailsRows() {
    const bool attendant = InAttendantView() && m_showExtTarget;
    m_detailsColumn->Show(m_detailsHeader, m_detailsVisible && m_detailsShown, true);
    m_detailsColumn->Show(m_detailsArea,
                          m_detailsVisible && m_detailsExpanded && m_contactDetailsControl, true);
    m_detailsColumn->Show(m_targetInfoHeader,
                          m_detailsVisible && attendant && !GetInitialTargetUser().empty(), true);
    const bool targetInfo = m_detailsVisible && attendant && m_targetInfoExpanded;
    if (targetInfo != m_targetInfoShown) {
        m_targetInfoShown = targetInfo;
        ORLISK_LOG(g_indicatorChannel, orlisk::sev::info)
            << L"LocalCallListItem::ApplyDetailsRows: Call: " << m_channel->GetCallId()
            << (targetInfo ? L": showing" : L": hiding") << L" the panel of the target user";
    }
    m_detailsColumn->Show(m_targetInfoArea, targetInfo, true);
    m_detailsChevron->SetBitmap(m_chevronImages[m_detailsExpanded ? 1 : 0]);
    m_targetInfoChevron->SetBitmap(m_chevronImages[m_targetInfoExpanded ? 1 : 0]);
}

bool LocalCallListItem::AreContactDetailsShown() const {
    return m_contactDetailsControl && m_detailsColumn->IsShown(m_detailsArea) && IsShownOnScreen();
}

wxString LocalCallListItem::GetNoticeLabel() const { return m_noticeText->GetLabelText(); }

bool LocalCallListItem::IsNoticeShown() const { return GetSizer()->IsShown(m_noticeSizer); }

// A row whose column never showed has no meter yet: what it will show.
wxString LocalCallListItem::GetQualityToolTip() const {
    return m_qualityGauge != nullptr ? m_qualityGauge->GetToolTipText()
                                     : wxString(QualityText(m_qualityPercent));
}

int LocalCallListItem::GetQualityLevel() const {
    return m_qualityGauge != nullptr ? m_qualityGauge->GetValue()
                                     : QualityStepOf(m_qualityPercent).level;
}

}  // namespace gui
