#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "toolkit/menucontent.h"

class wxWindow;

namespace gui {

// What a link or bitmap button does when activated: fire "clicked", or drop down a menu of
// entries its owner supplies at that moment and report the chosen entry. The button owns one
// and routes its activation and menu commands here. GUI thread only.
class DropDownCommands {
public:
    using ContentRequest = std::function<std::vector<MenuContent>()>;
    using ItemSelected = std::function<void(int, const std::wstring&)>;

    // `firstId`: the first of the button's menu command ids; `literalAmpersands` as in
    // DropDownMenu::Build.
    DropDownCommands(int firstId, bool literalAmpersands);
    ~DropDownCommands();
    DropDownCommands(const DropDownCommands&) = delete;
    DropDownCommands& operator=(const DropDownCommands&) = delete;

    boost::signals2::connection ConnectClicked(const std::function<void()>& slot);
    // Also makes the menu dynamic for good: the entries are asked for at every activation.
    boost::signals2::connection ConnectMenuContentRequest(const ContentRequest& slot);
    boost::signals2::connection ConnectMenuItemSelected(const ItemSelected& slot);
    // Runs after each activation of a dynamic menu: once its menu has closed (the chosen entry
    // reported first), or at once when there was nothing to show. Not when the window is gone.
    boost::signals2::connection ConnectMenuEnded(const std::function<void()>& slot);

    void FireClicked();
    // Asks for the entries (when dynamic); with none fires "clicked", else shows the menu below
    // `window` and deletes it afterwards. `window` owns this object and may be destroyed while
    // its menu is up.
    void Activate(wxWindow* window);
    // A menu command of the button's range: reports the entry it was made from.
    void OnMenuCommand(int commandId);

    const std::vector<MenuContent>& Entries() const { return entries_; }

private:
    struct Signals;
    std::unique_ptr<Signals> signals_;
    std::vector<MenuContent> entries_;
    bool dynamicMenu_ = false;
    int firstId_;
    bool literalAmpersands_;
};

}  // namespace gui
