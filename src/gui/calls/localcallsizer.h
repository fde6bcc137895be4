#pragma once

#include <wx/event.h>
#include <wx/sizer.h>
#include <boost/core/noncopyable.hpp>

#include "sip_manager/bodies/adhocconfparticipant.h"

class wxContextMenuEvent;
class wxStaticBitmap;
class wxStaticText;
class wxStaticTextEx;

namespace gui {

class LocalConfCallListItem;

// One participant's line in the meet row: name (the user's own line reads "(You)"), the
// asserted-identity mark, the participant's status and a hang-up button with a one-item popup
// menu. Created and destroyed by the meet row with its participant; its widgets are children
// of the row window and go with the line. GUI thread only.
class LocalCallSizer : public wxEvtHandler, public wxBoxSizer, private boost::noncopyable {
public:
    // `id` is the hang-up button's window id; no other current line of the row has it.
    LocalCallSizer(int id, wxWindow* parentWindow, LocalConfCallListItem* ownerRow,
                   mdl::AdHocConfParticipant participant);
    ~LocalCallSizer() override;

    // Redraws the line from the participant it was made for.
    void Update();
    // Shows the line's menu when the pointer is over the line; false, doing nothing, otherwise.
    bool OnContextMenu(wxContextMenuEvent& event);
    // Destroys the line's widgets; the row calls it before it drops the line.
    void DestroyWindows();

    int GetId() const { return m_id; }
    const mdl::AdHocConfParticipant& GetParticipant() const { return m_participantData; }
    wxString GetNameLabel() const;
    wxString GetStatusLabel() const;

    // The menu item that hangs the participant up.
    static constexpr int kHangupMenuId = 3;

private:
    void OnMenuCommand(wxCommandEvent& event);
    void OnHangupBtn(wxCommandEvent& event);

    const int m_id;
    wxWindow* m_parentWindow;
    LocalConfCallListItem* m_ownerRow;
    mdl::AdHocConfParticipant m_participantData;
    wxStaticTextEx* m_nameLabel = nullptr;
    wxStaticBitmap* m_identityBitmap = nullptr;
    wxStaticText* m_statusLabel = nullptr;
    wxStaticBitmap* m_lockImage = nullptr;
    wxWindow* m_hangupButton = nullptr;
    wxWindow* m_line = nullptr;
};

}  // namespace gui
