/*
 * Lists the launcher's applications in a one-column grid of descriptions and turns the buttons and
 * double-clicks into changes of that list. The launcher holds the data: OpenEntry and OnDelete
 * fetch a copy of its vector, alter it, hand it back with SetApplications, call Save and refill
 * the grid through FillList. Grid row n stands for element n of the vector, which is why the rows
 * are rebuilt after a change and an index is checked against a freshly fetched copy.
 */
#include "preferences/externalapplicationpanel.h"

#include <vector>

#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "calls/iexternalapplicationhelper.h"
#include "platform/asyncexec.h"
#include "preferences/applicationconfigurationdialog.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

// Without GUI services or a resource loader this yields a plain 16x16 bitmap, so the buttons can
// still be built and keep a size.
wxBitmap Image(const wchar_t* name) {
    IGuiServices* services = GetGuiServices();
    IResourceLoader2* loader = services != nullptr ? services->GetResourceLoader() : nullptr;
    return loader != nullptr ? loader->GetBitmap(name, wxBITMAP_TYPE_PNG) : wxBitmap(16, 16);
}

wxBitmapButtonEx* ImageButton(wxWindow* parent, const wchar_t* normal, const wchar_t* pressed,
                              const wchar_t* disabled, const wxString& tip) {
    const wxBitmap image = Image(normal);
    auto* button = new wxBitmapButtonEx(parent, wxID_ANY, image, wxDefaultPosition, wxDefaultSize,
                                        wxBORDER_NONE);
    // The focused and hovered states reuse the normal image; pressed and disabled have their own.
    button->SetBitmapFocus(image);
    button->SetBitmapCurrent(image);
    button->SetBitmapPressed(Image(pressed));
    button->SetBitmapDisabled(Image(disabled));
    button->SetToolTip(tip);
    return button;
}

}  // namespace

ExternalApplicationPanel::ExternalApplicationPanel(wxWindow* parent,
                                                   mdl::IExternalApplicationHelper& launcher)
    : wxPanel(parent), launcher_(launcher) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, _("Configure external applications:")));
    list_ = new wxGrid(this, wxID_ANY);
    list_->CreateGrid(0, 1);
    list_->SetRowLabelSize(0);
    list_->SetColLabelValue(0, _("Description"));
    list_->SetSelectionMode(wxGrid::wxGridSelectRows);
    list_->SetDefaultCellBackgroundColour(
        Palette::Current().Surface(L"externaldialoggrid-background", *wxWHITE));
    column->Add(list_, 1, wxEXPAND | wxTOP | wxBOTTOM, 5);
    delete_ = ImageButton(this, L"minus_menu_n.png", L"minus_menu_p.png", L"minus_menu_d.png",
                          _("Delete"));
    add_ = ImageButton(this, L"plus_menu_n.png", L"plus_menu_p.png", L"plus_menu_d.png", _("Add"));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(delete_);
    buttons->AddSpacer(5);
    buttons->Add(add_);
    column->Add(buttons, 0, wxEXPAND);
    SetSizer(column);

    add_->Bind(wxEVT_BUTTON, &ExternalApplicationPanel::OnAdd, this);
    delete_->Bind(wxEVT_BUTTON, &ExternalApplicationPanel::OnDelete, this);
    list_->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &ExternalApplicationPanel::OnCellDoubleClick, this);
    list_->Bind(wxEVT_GRID_SELECT_CELL, &ExternalApplicationPanel::OnSelectCell, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // The single column follows the grid's width. Skip() lets the default size handling, which
        // lays out the sizer, run as well.
        SizeColumn();
        event.Skip();
    });
    // This must come after delete_ is created, because FillList sets that button's state.
    FillList();
    if (list_->GetNumberRows() > 0) list_->SelectRow(0);
    // The grid knows its client width only once the dialog is laid out.
    deferred_ = std::make_unique<mdl::AsyncExec>([this] { SizeColumn(); }, 0, true);
}

ExternalApplicationPanel::~ExternalApplicationPanel() = default;

wxWindow* ExternalApplicationPanel::GetDeleteButton() const { return delete_; }

wxWindow* ExternalApplicationPanel::GetAddButton() const { return add_; }

void ExternalApplicationPanel::FillList() {
    WindowFreezer freeze(list_);
    const auto applications = launcher_.GetApplications();
    // All rows are dropped and appended again, in the launcher's order, so that row numbers keep
    // matching vector indexes.
    if (list_->GetNumberRows() > 0) list_->DeleteRows(0, list_->GetNumberRows());
    for (const auto& application : applications) {
        list_->AppendRows(1);
        const int row = list_->GetNumberRows() - 1;
        list_->SetCellValue(row, 0, application.description);
        // Read-only keeps the grid from editing the text in place; changes go through the dialog,
        // which a double-click opens.
        list_->SetReadOnly(row, 0);
    }
    delete_->Enable(!applications.empty());
}

void ExternalApplicationPanel::SizeColumn() {
    list_->SetColSize(0, list_->GetClientSize().GetWidth());
}

void ExternalApplicationPanel::OpenEntry(int index) {
    std::vector<mdl::ExternalApplication> applications = launcher_.GetApplications();
    // Any negative index passes this check and means a new entry; an index past the end does
    // nothing.
    if (index >= static_cast<int>(applications.size())) return;
    const mdl::ExternalApplication* edited =
        index >= 0 ? &applications[static_cast<std::size_t>(index)] : nullptr;
    ApplicationConfigurationDialog dialog(this, edited);
    if (dialog.ShowModal() != wxID_OK) return;
    // The list is fetched again because it may have changed while the dialog was open. The index
    // is then checked a second time: index 2 in a list that has shrunk to two entries replaces
    // nothing.
    applications = launcher_.GetApplications();
    if (index < 0) {
        applications.push_back(dialog.GetApplication());
    } else if (index < static_cast<int>(applications.size())) {
        applications[static_cast<std::size_t>(index)] = dialog.GetApplication();
    }
    launcher_.SetApplications(applications);
    launcher_.Save();
    FillList();
    list_->SetFocus();
}

void ExternalApplicationPanel::OnAdd(wxCommandEvent&) { OpenEntry(-1); }

void ExternalApplicationPanel::OnDelete(wxCommandEvent&) {
    const wxArrayInt rows = list_->GetSelectedRows();
    if (rows.IsEmpty()) return;
    std::vector<mdl::ExternalApplication> applications = launcher_.GetApplications();
    // One deletion removes one application, the first of the selected rows, even when several are
    // selected.
    const int row = rows[0];
    if (row < 0 || row >= static_cast<int>(applications.size())) return;
    applications.erase(applications.begin() + row);
    launcher_.SetApplications(applications);
    launcher_.Save();
    FillList();
}

void ExternalApplicationPanel::OnCellDoubleClick(wxGridEvent& event) { OpenEntry(event.GetRow()); }

void ExternalApplicationPanel::OnSelectCell(wxGridEvent& event) {
    // Moving the cell cursor selects the whole row, so that GetSelectedRows in OnDelete has a row
    // to report.
    list_->SelectRow(event.GetRow());
    delete_->Enable(true);
    event.Skip();
}

}  // namespace gui
