/*
 * Sizes the rows and column labels from the label font and, on a left click, selects the row,
 * moves the cursor there and starts editing.
 */
#include "preferences/ezgrid.h"

namespace gui {

EzGrid::EzGrid(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
               long style, const wxString& name)
    : wxGrid(parent, id, position, size, style, name) {
    int height = 0;
    const wxFont labelFont = GetLabelFont();
    GetTextExtent("W", nullptr, &height, nullptr, nullptr, &labelFont);
    // With this fallback, labels are 24 high and rows 22.
    if (height <= 0) height = 18;
    SetColLabelSize(height + 6);
    SetDefaultRowSize(height + 4, true);
    Bind(wxEVT_GRID_CELL_LEFT_CLICK, &EzGrid::OnCellLeftClick, this);
}

wxSize EzGrid::DoGetBestSize() const { return wxSize(100, 80); }

void EzGrid::OnCellLeftClick(wxGridEvent& event) {
    SelectRow(event.GetRow());
    SetGridCursor(event.GetRow(), event.GetCol());
    // A single click edits an editable cell.
    if (!IsReadOnly(event.GetRow(), event.GetCol())) {
        // Editing starts after the click event is finished, so the cell is checked again then.
        CallAfter([this] {
            if (CanEnableCellControl()) EnableCellEditControl();
        });
    }
}

}  // namespace gui
