#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/ishortcutmanager.h"
#include "presence/iownpresenceservices.h"
#include "presence/listeditordialog.h"
#include "presence/presenceshortcutform.h"

class MessageDialog;
class wxBitmapButtonEx;
class wxButton;
class wxChoice;
class wxPanel;
class wxTextCtrl;

namespace gui {

class IconListWindow;
class ListItem;
class PresenceShortcutListWindow;

// Lists the user's presence shortcuts and adds, edits and deletes them through the account's
// shortcut manager: the list on the left, the form of one shortcut on the right. Failures show
// in the banner; questions are non-modal and only the newest of a kind acts. Owns itself; its
// destructor tells the manager through the closed signal. GUI thread only.
class PresenceShortcutDialog : public ListEditorDialog {
public:
    using ShortcutPtr = mdl::presence::IShortcutManager::ShortcutPtr;
    using ShortcutList = mdl::presence::IShortcutManager::ShortcutList;

    static constexpr int kActivityId = 6999;
    static constexpr int kNameId = 7000;
    static constexpr int kDurationId = 7001;
    static constexpr int kAvailabilityId = 7002;
    static constexpr int kDiversionId = 7003;
    static constexpr int kNumberId = 7004;
    static constexpr int kCancelId = 7006;
    static constexpr int kSaveId = 7007;
    static constexpr int kAddId = 7099;
    static constexpr int kRemoveId = 7103;
    static constexpr int kListId = 7104;
    // Texts of the name and the number are cut here by the controls.
    static constexpr int kMaxTextLength = 64;

    PresenceShortcutDialog(IOwnPresenceServices& services, wxWindow* parent, const wxString& title);
    ~PresenceShortcutDialog() override;

    IOwnPresenceServices::Connection ConnectClosed(
        std::function<void(PresenceShortcutDialog*)> slot);
    // After the list window made `item` current.
    void OnShortcutItemClicked(ListItem* item);

    // The form: reset for a new shortcut, or filled from a stored one.
    void ResetEditor();
    void EditShortcut(ShortcutPtr shortcut);
    PresenceShortcutForm ReadForm() const;
    bool IsUnchanged() const override;

    PresenceShortcutListWindow* GetList() const { return list_; }
    IconListWindow* GetIconPicker() const { return icons_; }
    ShortcutPtr GetEditedShortcut() const { return edited_; }
    // The open question, or null.
    ::MessageDialog* GetQuestion() const { return question_; }

private:
    void BuildForm(wxPanel* form);
    void AddDurationEntry(mdl::presence::ShortcutDurationType kind, long minutes, bool longForm);
    void Load() override;
    void OnShortcutsFetched(long status, const ShortcutList& shortcuts);
    void FillShortcutList(const ShortcutList& shortcuts);
    void AddOrUpdateShortcutItem(const ShortcutPtr& shortcut);
    void FillEditor(const ShortcutPtr& shortcut);
    void OpenEditorAtName();
    void SyncNumberToDiversion();
    void SyncAvailabilityToActivity();
    bool ValidateDiversionNumber();
    void SaveShortcut();
    void OnShortcutSaved(long status);
    void CloseEditor() override;
    void AskToSaveChanges() override;
    void OnSaveChangesYes();
    void OnSaveChangesNo();
    void OnRemoveConfirmed();
    void OnShortcutDeleted(long status);
    void OnSave(wxCommandEvent& event);
    void OnAdd(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnDiversionChoice(wxCommandEvent& event);
    void OnActivityChoice(wxCommandEvent& event);

    IOwnPresenceServices& services_;
    mdl::presence::IShortcutManager* shortcuts_;
    boost::signals2::signal<void(PresenceShortcutDialog*)> closed_;
    ShortcutPtr edited_;
    ShortcutPtr toDelete_;
    bool editingExisting_ = false;
    bool untilNextWorkday_ = false;
    mdl::presence::IShortcutManager::Connection load_, save_, delete_;
    ::MessageDialog* question_ = nullptr;
    boost::signals2::scoped_connection saveYes_, saveNo_, deleteYes_, questionClosed_;

    wxBitmapButtonEx* remove_ = nullptr;
    PresenceShortcutListWindow* list_ = nullptr;
    wxPanel* formPanel_ = nullptr;
    wxTextCtrl* name_ = nullptr;
    wxChoice* activity_ = nullptr;
    wxChoice* availability_ = nullptr;
    wxChoice* duration_ = nullptr;
    wxChoice* diversion_ = nullptr;
    wxTextCtrl* number_ = nullptr;
    IconListWindow* icons_ = nullptr;
    wxButton* saveButton_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
