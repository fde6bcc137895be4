#include "toolkit/dropdowncommands.h"

#include <wx/menu.h>
#include <wx/weakref.h>
#include <wx/window.h>
#include <boost/signals2/signal.hpp>

#include "toolkit/dropdownmenu.h"

namespace gui {

struct DropDownCommands::Signals {
    boost::signals2::signal<void()> clicked;
    // The default combiner answers with the last connected slot's list.
    boost::signals2::signal<std::vector<MenuContent>()> contentRequest;
    boost::signals2::signal<void(int, const std::wstring&)> itemSelected;
    boost::signals2::signal<void()> ended;
};

DropDownCommands::DropDownCommands(int firstId, bool literalAmpersands)
    : signals_(std::make_unique<Signals>()),
      firstId_(firstId),
      literalAmpersands_(literalAmpersands) {}

DropDownCommands::~DropDownCommands() = default;

boost::signals2::connection DropDownCommands::ConnectClicked(const std::function<void()>& slot) {
    return signals_->clicked.connect(slot);
}

boost::signals2::connection DropDownCommands::ConnectMenuContentRequest(
    const ContentRequest& slot) {
    dynamicMenu_ = true;
    return signals_->contentRequest.connect(slot);
}

boost::signals2::connection DropDownCommands::ConnectMenuItemSelected(const ItemSelected& slot) {
    return signals_->itemSelected.connect(slot);
}

boost::signals2::connection DropDownCommands::ConnectMenuEnded(const std::function<void()>& slot) {
    return signals_->ended.connect(slot);
}

void DropDownCommands::FireClicked() { signals_->clicked(); }

void DropDownCommands::Activate(wxWindow* window) {
    window->Refresh();
    if (dynamicMenu_) entries_ = signals_->contentRequest().value_or(std::vector<MenuContent>());
    if (entries_.empty()) {
        FireClicked();
    } else {
        const std::unique_ptr<wxMenu> menu =
            DropDownMenu::Build(entries_, firstId_, literalAmpersands_);
        // The menu's choice is delivered before PopupMenu returns.
        const wxWeakRef<wxWindow> alive(window);
        window->PopupMenu(menu.get(), 0, window->GetSize().GetHeight());
        if (!alive) return;
    }
    if (dynamicMenu_) signals_->ended();
}

void DropDownCommands::OnMenuCommand(int commandId) {
    const MenuContent* entry = DropDownMenu::EntryAt(entries_, commandId - firstId_);
    if (!entry) return;
    const std::wstring text = entry->text;  // a slot may replace the entries
    signals_->itemSelected(commandId - firstId_, text);
}

}  // namespace gui
