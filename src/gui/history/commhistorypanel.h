#pragma once

#include <memory>

#include <boost/signals2/connection.hpp>

#include "engine/history/icommhistorymanager.h"
#include "history/commhistorylistwindow.h"
#include "history/historyservices.h"
#include "toolkit/abstractpanel.h"

class wxBitmapButtonEx;
class wxBoxSizer;
class wxCommandEvent;
class wxToggleButton;

namespace gui {

class IMediaPlayer;

// The history tab's content: a filter bar (All, Missed calls, Inbox, and the button that deletes
// what the filter shows, after the user confirms), a line, and the history list below. It makes
// the tab's one media player, which every row shares, and stops it when it goes. The filter
// lives in the history service; the buttons mirror it. A child window of the tab page; GUI
// thread only.
class CommHistoryPanel : public AbstractPanel {
public:
    enum {
        kAllButtonId = 6999,
        kMissedButtonId = 7099,
        kInboxButtonId = 7199,
        kDeleteButtonId = 7299
    };

    CommHistoryPanel(wxWindow* parent, const HistoryServices& services,
                     CommHistoryListWindow::RowMaker makeRow);
    ~CommHistoryPanel() override;
    CommHistoryPanel(const CommHistoryPanel&) = delete;
    CommHistoryPanel& operator=(const CommHistoryPanel&) = delete;

    void StartList();
    void StopList();
    void FocusList();
    // Shows what the filter selects, as its button would.
    void ChooseFilter(mdl::ICommHistoryManager::FilterState filter) { OnFilterButton(filter); }

    CommHistoryListWindow* GetListWindow() const { return listWindow_; }
    const std::shared_ptr<IMediaPlayer>& GetMediaPlayer() const { return mediaPlayer_; }

private:
    void CreateControls(CommHistoryListWindow::RowMaker makeRow);
    wxToggleButton* AddFilterButton(int id, const wxString& label, wxBoxSizer* sizer,
                                    mdl::ICommHistoryManager::FilterState filter);
    // Presses the filter's button, releases the others and names what delete would remove.
    void ShowFilter(mdl::ICommHistoryManager::FilterState filter);
    void OnFilterButton(mdl::ICommHistoryManager::FilterState filter);
    void OnDeleteButton(wxCommandEvent& event);
    void OnDeleteConfirmed();
    void OnHistoryItemsChanged();

    mdl::ICommHistoryManager& historyManager_;
    HistoryServices services_;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* filterSizer_ = nullptr;
    wxToggleButton* allButton_ = nullptr;
    wxToggleButton* missedButton_ = nullptr;
    wxToggleButton* inboxButton_ = nullptr;
    wxBitmapButtonEx* deleteButton_ = nullptr;
    std::shared_ptr<IMediaPlayer> mediaPlayer_;
    CommHistoryListWindow* listWindow_ = nullptr;
    boost::signals2::scoped_connection deleteConfirmConnection_;
    boost::signals2::scoped_connection itemsChangedConnection_;
};

}  // namespace gui
