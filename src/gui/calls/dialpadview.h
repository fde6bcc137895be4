#pragma once

#include <functional>

#include <wx/frame.h>
#include <boost/signals2/signal.hpp>

namespace mdl {
class IAppSettingsManager;
class ILocalCallManager;
}  // namespace mdl

namespace gui {

class DialPadPanel;

// The "Keypad" window: a fixed-size frame without parent around the keypad panel, at the place
// where the user last closed it, at first beside the main window. The main view makes it, keeps at
// most one and forgets it on its closed signal; closing destroys it. GUI thread only.
class DialPadView final : public wxFrame {
public:
    static constexpr const wchar_t* kSettingsName = L"keypad";

    struct Services {
        // Where the position is kept; must outlive the window.
        mdl::IAppSettingsManager* settings = nullptr;
        // Every key goes to its calls; may be null.
        mdl::ILocalCallManager* localCalls = nullptr;
    };

    explicit DialPadView(Services services);
    ~DialPadView() override;

    boost::signals2::connection ConnectSignal(const std::function<void()>& slot);
    // Moves the window to the stored place; the first time beside `mainWindow`, so that it
    // hides none of the calls it sends keys to.
    void RestorePosition(const wxWindow& mainWindow);
    void OnClose(wxCloseEvent& event);
    DialPadPanel* GetPanel() const { return panel_; }

private:
    Services services_;
    DialPadPanel* panel_ = nullptr;
    boost::signals2::signal<void()> closed_;
};

}  // namespace gui
