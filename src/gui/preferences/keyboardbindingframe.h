#pragma once

#include <wx/dialog.h>

namespace gui {

class AcceleratorHelper;
class KeyboardBindingPanel;

// "Edit keyboard bindings": the binding editor the General page opens modally. Built, shown
// modally and destroyed by its caller.
class KeyboardBindingFrame : public wxDialog {
public:
    // `helper` belongs to the main view and outlives the editor.
    KeyboardBindingFrame(wxWindow* parent, AcceleratorHelper& helper);
    ~KeyboardBindingFrame() override = default;

    KeyboardBindingPanel* GetPanel() const { return panel_; }

private:
    KeyboardBindingPanel* panel_ = nullptr;
};

}  // namespace gui
