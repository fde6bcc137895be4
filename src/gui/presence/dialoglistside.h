#pragma once

#include <string>

#include <wx/panel.h>

class wxBitmapButtonEx;

namespace gui {

class Throbber;

// The list side of the per-user presence dialogs: a header with the add and remove buttons,
// then one of three panels (empty, loading with its animation, the list). The dialog puts its
// list window into `GetListPanel` and routes the buttons' clicks by their ids. A child window;
// GUI thread only.
class DialogListSide : public wxPanel {
public:
    enum State { Empty = 0, Loading = 1, Filled = 2 };

    struct Look {
        int addId;
        int removeId;
        const char* addTip;
        const char* removeTip;
        std::wstring emptyImage;
        const char* emptyText;
    };

    DialogListSide(wxWindow* parent, const Look& look);

    // Shows the state's panel and runs the animation only while loading; nothing when the side
    // already shows `state`.
    void SetState(State state);
    State GetState() const { return state_; }
    // The parent of the dialog's list window; the window fills it once `SetList` is called.
    wxPanel* GetListPanel() const { return listPanel_; }
    void SetList(wxWindow* list);
    wxBitmapButtonEx* GetAddButton() const { return add_; }
    wxBitmapButtonEx* GetRemoveButton() const { return remove_; }
    Throbber* GetThrobber() const { return throbber_; }

private:
    State state_ = Empty;
    bool applied_ = false;
    wxBitmapButtonEx* add_ = nullptr;
    wxBitmapButtonEx* remove_ = nullptr;
    wxPanel* emptyPanel_ = nullptr;
    wxPanel* loadingPanel_ = nullptr;
    wxPanel* listPanel_ = nullptr;
    Throbber* throbber_ = nullptr;
};

}  // namespace gui
