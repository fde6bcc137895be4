#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "toolkit/bitmapbuttonex.h"
#include "toolkit/menucontent.h"

namespace gui {

class DropDownCommands;

// An image button that, like the link button, fires "clicked" or drops down a menu of entries
// its owner supplies at the click (command ids 6384 to 6424; "&" in an entry marks a mnemonic).
// Its click never reaches the parent: owners learn of it through the signals. GUI thread only.
class BitmapButton : public wxBitmapButtonEx {
public:
    static constexpr int kFirstMenuId = 6384;

    BitmapButton(wxWindow* parent, const wxBitmap& bitmap);
    ~BitmapButton() override;

    boost::signals2::connection ConnectClicked(const std::function<void()>& slot);
    boost::signals2::connection ConnectMenuContentRequest(
        const std::function<std::vector<MenuContent>()>& slot);
    boost::signals2::connection ConnectMenuItemSelected(
        const std::function<void(int, const std::wstring&)>& slot);
    boost::signals2::connection ConnectMenuEnded(const std::function<void()>& slot);

private:
    void OnClick(wxCommandEvent& event);
    void OnMenuItem(wxCommandEvent& event);

    std::unique_ptr<DropDownCommands> commands_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
