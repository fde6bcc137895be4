/*
 * Builds the filter bar and the list on top of the history service and keeps the buttons in step
 * with it. A filter press updates the buttons and then, only if the filter differs, the service.
 * Delete goes through a confirmation dialog before it reaches the service. Item changes come back
 * through a signal that only re-evaluates whether delete is enabled. The media player is made
 * before the list because the list's constructor takes it.
 */
#include "history/commhistorypanel.h"

#include <chrono>
#include <utility>

#include <wx/artprov.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/tglbtn.h>

#include "engine/account/useraccount.h"
#include "history/mediaplayer.h"
#include "orliskutils/logstatement.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/messagedialog.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

orlisk::LogChannel g_historyPanelChannel(L"gui");

using mdl::ICommHistoryManager;

// Returns references to function statics, so each text is translated once, on the first call. A
// filter without its own text falls through to the one for all items.
const wxString& DeleteToolTip(ICommHistoryManager::FilterState filter) {
    static const wxString all = _("Delete all items");
    static const wxString missed = _("Delete missed calls");
    static const wxString inbox = _("Delete inbox items");
    if (filter == ICommHistoryManager::FILTER_MISSED) return missed;
    if (filter == ICommHistoryManager::FILTER_INBOX) return inbox;
    return all;
}

}  // namespace

// The history pointer is dereferenced here and the cache pointer in CreateControls, so both must
// be set. The history service is held by reference and has to outlive the panel.
CommHistoryPanel::CommHistoryPanel(wxWindow* parent, const HistoryServices& services,
                                   CommHistoryListWindow::RowMaker makeRow)
    : AbstractPanel(parent, parent->GetSizer(), wxVERTICAL, wxBOTH),
      historyManager_(*services.history),
      services_(services) {
    CreateControls(std::move(makeRow));
}

CommHistoryPanel::~CommHistoryPanel() {
    // Nothing the tab started keeps playing once the tab is gone.
    if (mediaPlayer_) mediaPlayer_->Stop(mediaPlayer_->GetCurrentItem());
    // Both slots capture this, so they are cut before any member is destroyed.
    itemsChangedConnection_.disconnect();
    deleteConfirmConnection_.disconnect();
}

// The order matters: ShowFilter touches all three filter buttons and the delete button, so it runs
// after they exist, and the items-changed slot is connected last because it uses the delete
// button.
void CommHistoryPanel::CreateControls(CommHistoryListWindow::RowMaker makeRow) {
    SetBackgroundColour(Palette::Current().Surface(L"history-panel-background", *wxWHITE));
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    filterSizer_ = new wxBoxSizer(wxHORIZONTAL);
    allButton_ =
        AddFilterButton(kAllButtonId, _("All"), filterSizer_, ICommHistoryManager::FILTER_ALL);
    missedButton_ = AddFilterButton(kMissedButtonId, _("Missed calls"), filterSizer_,
                                    ICommHistoryManager::FILTER_MISSED);
    inboxButton_ = AddFilterButton(kInboxButtonId, _("Inbox"), filterSizer_,
                                   ICommHistoryManager::FILTER_INBOX);
    // Takes up the free width, which pushes the delete button to the right edge.
    filterSizer_->AddStretchSpacer(1);

    const wxBitmap& normal =
        GetResourceLoader().GetBitmap(L"remove_small_n.png", wxBITMAP_TYPE_PNG);
    deleteButton_ =
        new wxBitmapButtonEx(this, kDeleteButtonId, normal, wxDefaultPosition, wxDefaultSize,
                             wxBORDER_NONE, wxDefaultValidator, "button");
    deleteButton_->LoadStateBitmaps(L"remove_small");
    // This text stays if the service starts with a filter that ShowFilter does not know.
    deleteButton_->SetToolTip(DeleteToolTip(ICommHistoryManager::FILTER_ALL));
    deleteButton_->Disable();
    deleteButton_->Bind(wxEVT_BUTTON, &CommHistoryPanel::OnDeleteButton, this, kDeleteButtonId);
    filterSizer_->Add(deleteButton_, 0, wxRIGHT | wxTOP | wxBOTTOM, 5);

    mainSizer_->Add(filterSizer_, 0, wxEXPAND | wxLEFT, 5);
    mainSizer_->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxLI_HORIZONTAL, "staticLine"),
                    0, wxEXPAND, 0);
    // Only the buttons need setting here, as the service already has this filter.
    ShowFilter(historyManager_.GetFilter());

    // GStreamer stands in for the toolkit's media control: the player says itself whether this
    // machine can play anything, and logs why not, when first asked.
    mdl::ILocalCallManager* calls =
        services_.account != nullptr ? services_.account->GetLocalCallManager() : nullptr;
    // The call manager is null when there is no account; the player is made all the same.
    mediaPlayer_ = std::make_shared<MediaPlayer>(historyManager_, *services_.cache, calls);

    listWindow_ = new CommHistoryListWindow(this, mediaPlayer_, services_, std::move(makeRow));
    mainSizer_->Add(listWindow_, 1, wxEXPAND, 0);
    GetMainSizer()->Add(mainSizer_, 1, wxEXPAND, 0);
    Layout();

    // Sets the first state from the current count; later changes arrive through the signal below.
    deleteButton_->Enable(historyManager_.GetItemCount() > 0);
    itemsChangedConnection_ = historyManager_.ConnectItemsChanged(
        [this](const auto&, const auto&, const auto&) { OnHistoryItemsChanged(); });
}

// The handler captures the filter by value, so the three buttons share OnFilterButton and differ
// only in the value they pass.
wxToggleButton* CommHistoryPanel::AddFilterButton(int id, const wxString& label, wxBoxSizer* sizer,
                                                  ICommHistoryManager::FilterState filter) {
    auto* button = new wxToggleButton(this, id, label);
    button->Bind(
        wxEVT_TOGGLEBUTTON, [this, filter](wxCommandEvent&) { OnFilterButton(filter); }, id);
    sizer->Add(button, 0, wxTOP | wxBOTTOM | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    return button;
}

// Exactly one button ends up pressed: FILTER_MISSED gives All off, Missed on, Inbox off, and an
// unknown filter presses All. SetValue sends no toggle event, so this does not run OnFilterButton
// again.
void CommHistoryPanel::ShowFilter(ICommHistoryManager::FilterState filter) {
    const bool missed = filter == ICommHistoryManager::FILTER_MISSED;
    const bool inbox = filter == ICommHistoryManager::FILTER_INBOX;
    allButton_->SetValue(!missed && !inbox);
    missedButton_->SetValue(missed);
    inboxButton_->SetValue(inbox);
    // A filter the buttons do not know keeps the tooltip as it is.
    if (filter == ICommHistoryManager::FILTER_ALL || missed || inbox)
        deleteButton_->SetToolTip(DeleteToolTip(filter));
}

void CommHistoryPanel::OnFilterButton(ICommHistoryManager::FilterState filter) {
    // Must come before the early return. Clicking a toggle button that is already pressed releases
    // it, so without this a second click on the current filter would leave no button pressed.
    ShowFilter(filter);
    if (historyManager_.GetFilter() == filter) return;
    // The time covers the SetFilter call alone and is logged only for the unfiltered list.
    const auto start = std::chrono::steady_clock::now();
    historyManager_.SetFilter(filter);
    if (filter == ICommHistoryManager::FILTER_ALL) {
        ORLISK_LOG(g_historyPanelChannel, orlisk::sev::debug)
            << L"===== All took ==== "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

void CommHistoryPanel::OnDeleteButton(wxCommandEvent&) {
    auto* box = new MessageDialog(
        this, _("Delete"),
        _("These items will be permanently deleted and cannot be recovered. Are you sure?"),
        wxYES | wxNO, wxART_QUESTION);
    // The answer arrives through the signal, not as a return value. Assigning to the scoped
    // connection drops the one to an earlier dialog, so only the latest dialog can trigger the
    // deletion.
    deleteConfirmConnection_ = box->accepted.connect([this] { OnDeleteConfirmed(); });
}

void CommHistoryPanel::OnDeleteConfirmed() { historyManager_.DeleteAllItems(); }

void CommHistoryPanel::OnHistoryItemsChanged() {
    // Reads the count afresh instead of working from the signal's arguments, so one handler serves
    // additions and removals alike.
    deleteButton_->Enable(historyManager_.GetItemCount() > 0);
}

void CommHistoryPanel::StartList() { listWindow_->Start(); }

void CommHistoryPanel::StopList() { listWindow_->Stop(); }

void CommHistoryPanel::FocusList() { listWindow_->FocusFirstShownRow(); }

}  // namespace gui
