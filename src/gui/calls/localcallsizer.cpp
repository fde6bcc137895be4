#include "calls/localcallsizer.h"

#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "calls/localcalllistitem.h"
#include "calls/localconfcalllistitem.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/statictextex.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

std::wstring Tr(const std::wstring& text) { return LocalCallListItem::Tr(text); }

}  // namespace

LocalCallSizer::LocalCallSizer(int id, wxWindow* parentWindow, LocalConfCallListItem* ownerRow,
                               mdl::AdHocConfParticipant participant)
    : wxBoxSizer(wxVERTICAL),
      m_id(id),
      m_parentWindow(parentWindow),
      m_ownerRow(ownerRow),
      m_participantData(std::move(participant)) {
    {
        const WindowFreezer frozen(m_parentWindow);
        m_line = new wxStaticLine(m_parentWindow, wxID_ANY);
        Add(m_line, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
        auto* columns = new wxBoxSizer(wxHORIZONTAL);
        Add(columns, 1, wxEXPAND);

        auto* name = new wxBoxSizer(wxHORIZONTAL);
        columns->Add(name, 1, wxEXPAND);
        name->AddSpacer(10);
        m_nameLabel = new wxStaticTextEx(m_parentWindow, wxID_ANY, wxEmptyString);
        name->Add(m_nameLabel, 1, wxALL, 5);
        m_identityBitmap =
            new wxStaticBitmap(m_parentWindow, wxID_ANY, Image(L"asserted_empty.png"));
        name->Add(m_identityBitmap, 0, wxTOP, 5);

        auto* status = new wxBoxSizer(wxHORIZONTAL);
        columns->Add(status, 1, wxEXPAND);
        m_statusLabel = new wxStaticText(m_parentWindow, wxID_ANY, wxEmptyString);
        status->Add(m_statusLabel, 1, wxEXPAND | wxALL, 5);
        auto* lock = new wxBoxSizer(wxHORIZONTAL);
        status->Add(lock, 0, wxALL, 5);
        m_lockImage = new wxStaticBitmap(m_parentWindow, wxID_ANY, Image(L"lock_empty.png"));
        lock->Add(m_lockImage);

        auto* button = new wxBoxSizer(wxHORIZONTAL);
        columns->Add(button, 0, wxEXPAND);
        auto* hangup =
            new wxBitmapButtonEx(m_parentWindow, m_id, Image(L"hangup_n.png"), wxDefaultPosition,
                                 wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
        hangup->LoadStateBitmaps(L"hangup");
        hangup->SetToolTip(Tr(L"Hang up"));
        m_hangupButton = hangup;
        button->Add(hangup, 0, wxRIGHT | wxTOP | wxBOTTOM, 5);
        button->AddSpacer(5);
    }
    m_parentWindow->Bind(wxEVT_BUTTON, &LocalCallSizer::OnHangupBtn, this, m_id);
    Update();
    Layout();
}

LocalCallSizer::~LocalCallSizer() = default;

void LocalCallSizer::DestroyWindows() {
    for (wxWindow* window :
         {m_line, static_cast<wxWindow*>(m_nameLabel), static_cast<wxWindow*>(m_identityBitmap),
          static_cast<wxWindow*>(m_statusLabel), static_cast<wxWindow*>(m_lockImage),
          m_hangupButton})
        window->Destroy();
}

void LocalCallSizer::Update() {
    const WindowFreezer frozen(m_parentWindow);
    // A focus may leave a user's display text out: the address then names the user.
    std::wstring name = m_participantData.displayText.empty() ? m_participantData.entity
                                                              : m_participantData.displayText;
    if (m_participantData.entity == m_ownerRow->GetOwnAddress())
        name = m_ownerRow->GetOwnDisplayName() + L" " + Tr(L"(You)");
    m_nameLabel->SetLabel(name);
    m_identityBitmap->SetBitmap(Image(L"asserted_sign.png"));
    m_identityBitmap->SetToolTip(Tr(L"The identity is asserted by the server"));
    if (!m_participantData.endpoints.empty()) {
        const std::wstring& status = m_participantData.endpoints.front().status;
        m_statusLabel->SetLabel(status == L"connected" ? Tr(L"Connected") : status);
    }
    Layout();
    m_parentWindow->Refresh();
}

bool LocalCallSizer::OnContextMenu(wxContextMenuEvent& event) {
    const wxPoint point = m_parentWindow->ScreenToClient(event.GetPosition());
    if (!wxRect(GetPosition(), GetSize()).Contains(point)) return false;
    wxMenu menu;
    menu.Append(kHangupMenuId, Tr(L"Hang up"));
    // Bound on this line's own menu, so that no other line's menu reaches this participant.
    menu.Bind(wxEVT_MENU, &LocalCallSizer::OnMenuCommand, this, 1, kHangupMenuId);
    m_parentWindow->PopupMenu(&menu);
    return true;
}

void LocalCallSizer::OnMenuCommand(wxCommandEvent& event) {
    if (event.GetId() == kHangupMenuId) m_ownerRow->HangUpParticipant(m_participantData);
}

void LocalCallSizer::OnHangupBtn(wxCommandEvent&) {
    m_ownerRow->HangUpParticipant(m_participantData);
}

wxString LocalCallSizer::GetNameLabel() const { return m_nameLabel->GetLabel(); }

wxString LocalCallSizer::GetStatusLabel() const { return m_statusLabel->GetLabel(); }

}  // namespace gui
