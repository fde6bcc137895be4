#include "presence/listeditordialog.h"

#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "platform/asyncexec.h"
#include "presence/errorbar.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/closeonescape.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

// Opening and a stale activation wait this long, so a burst of activations loads once.
constexpr int kLoadDelayMs = 250;
constexpr int kStaleMs = 300000;

}  // namespace

ListEditorDialog::ListEditorDialog(wxWindow* parent, const wxString& title,
                                   const DialogListSide::Look& look, int cancelId)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog") {
    // Escape goes through the close box's path, which asks about unsaved edits; the dialog's
    // own Escape would look for a Cancel, and the editor's Cancel only closes the editor.
    SetEscapeId(wxID_NONE);
    CloseOnEscape(*this);
    SetBackgroundColour(Palette::Current().Surface(L"app-background", wxColour(247, 247, 247)));
    SetSize(1000, 580);
    auto* top = new wxBoxSizer(wxVERTICAL);
    errorBar_ = new ErrorBar(this, top);
    body_ = new wxBoxSizer(wxHORIZONTAL);
    side_ = new DialogListSide(this, look);
    body_->Add(side_, 1, wxEXPAND);
    body_->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
               wxEXPAND);
    top->Add(body_, 1, wxEXPAND);
    SetSizer(top);
    Bind(wxEVT_ACTIVATE, &ListEditorDialog::OnActivate, this);
    Bind(wxEVT_BUTTON, &ListEditorDialog::OnCancel, this, cancelId);
    Bind(wxEVT_BUTTON, &ListEditorDialog::OnCloseRequest, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &ListEditorDialog::OnCloseWindow, this);
}

ListEditorDialog::~ListEditorDialog() = default;

void ListEditorDialog::SetUpSides(wxWindow* list, wxPanel* editor) {
    side_->SetList(list);
    auto* column = new wxBoxSizer(wxVERTICAL);
    noSelectionPanel_ =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "noSelectionPanel");
    auto* none = new wxBoxSizer(wxVERTICAL);
    none->AddStretchSpacer();
    none->Add(new wxStaticText(noSelectionPanel_, wxID_ANY, wxGetTranslation("No item selected")),
              0, wxALIGN_CENTER_HORIZONTAL);
    none->AddStretchSpacer();
    noSelectionPanel_->SetSizer(none);
    editorPanel_ = editor;
    column->Add(noSelectionPanel_, 1, wxEXPAND);
    column->Add(editorPanel_, 1, wxEXPAND);
    body_->Add(column, 1, wxEXPAND);
    HideBanner();
    SetListState(DialogListSide::Loading);
    ShowEditor(false);
    CentreOnActiveDisplay(this);
    ScheduleLoad();
    Show();
    Refresh();
}

bool ListEditorDialog::IsEditorShown() const { return editorPanel_->IsShown(); }

void ListEditorDialog::ShowEditor(bool editor) {
    noSelectionPanel_->Show(!editor);
    editorPanel_->Show(editor);
    Relayout();
}

void ListEditorDialog::ShowBanner(const wxString& text) {
    errorBar_->ShowText(text);
    Relayout();
}

void ListEditorDialog::HideBanner() {
    errorBar_->HideBar();
    Relayout();
}

void ListEditorDialog::Relayout() {
    Layout();
    Refresh();
}

void ListEditorDialog::ScheduleLoad() {
    loadTimer_ = std::make_unique<mdl::AsyncExec>([this] { Load(); }, kLoadDelayMs, true);
}

void ListEditorDialog::MarkLoaded() {
    stale_ = false;
    freshness_ = std::make_unique<mdl::AsyncExec>([this] { stale_ = true; }, kStaleMs, true);
}

void ListEditorDialog::OnActivate(wxActivateEvent& event) {
    if (event.GetActive() && stale_) ScheduleLoad();
    event.Skip();
}

void ListEditorDialog::OnCancel(wxCommandEvent&) {
    if (!IsUnchanged()) {
        AskToSaveChanges();
        return;
    }
    CloseEditor();
}

void ListEditorDialog::OnCloseRequest(wxCommandEvent&) {
    closing_ = true;
    if (IsUnchanged()) {
        Destroy();
        return;
    }
    AskToSaveChanges();
}

void ListEditorDialog::OnCloseWindow(wxCloseEvent&) {
    wxCommandEvent request(wxEVT_BUTTON, wxID_CANCEL);
    OnCloseRequest(request);
}

}  // namespace gui
