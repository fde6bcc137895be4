// The keyboard-binding editor under Xvfb on a real main-window menu bar and its accelerator
// helper: keys pressed through the input simulator, the edit dialog's rules, restoring the
// defaults, and the bindings file written on Close.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kit/guienvironment.h"
#include "preferences/editbindingdialog.h"
#include "preferences/keyboardbindingframe.h"
#include "preferences/keyboardbindingpanel.h"
#include "support/tempdir.h"
#include "views/acceleratorhelper.h"

namespace {

using guitest::PumpUntil;

// Command ids start above wxID_HIGHEST so that they cannot collide with stock ids such as wxID_OK
// and wxID_CLOSE, which the tests use to find buttons.
constexpr int kAnswer = wxID_HIGHEST + 1;
constexpr int kHangUp = wxID_HIGHEST + 2;
constexpr int kContacts = wxID_HIGHEST + 3;
constexpr int kCtrl = wxMOD_CONTROL;
// The three bits add up to 7 (Alt 1, Ctrl 2, Shift 4), the number expected later in the helper's
// entry and in the saved file.
constexpr int kAll = wxMOD_CONTROL | wxMOD_SHIFT | wxMOD_ALT;

// Opened in binary mode so that the "\r\n" line ends reach the comparison unchanged. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the first top-level window of type T that is shown, or null. Hidden ones are passed
// over, since a closed window can stay in the list until wx deletes it.
template <typename T>
T* FindTop() {
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* found = dynamic_cast<T*>(window); found != nullptr && found->IsShown()) {
            return found;
        }
    }
    return nullptr;
}

// Searches depth first, testing a child before its descendants, and returns null when no T is
// found.
template <typename T>
T* FindChild(wxWindow* parent) {
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* deeper = FindChild<T>(child)) return deeper;
    }
    return nullptr;
}

// The label must match exactly and be visible on screen, so a warning that exists but is hidden
// counts as not shown.
bool ShowsText(wxWindow* parent, const wxString& text) {
    for (wxWindow* child : parent->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) != nullptr && child->GetLabel() == text &&
            child->IsShownOnScreen()) {
            return true;
        }
        if (ShowsText(child, text)) return true;
    }
    return false;
}

// Delivers the click straight to the button's handlers and returns when they are done. If a
// handler opens a modal dialog, the call blocks until that dialog closes, so whatever is to act in
// the dialog must be queued beforehand. The button must not be null.
void Press(wxWindow* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Null if no window under `parent` has the label or if the one found is not a button.
wxButton* ButtonLabelled(wxWindow* parent, const wxString& label) {
    return dynamic_cast<wxButton*>(wxWindow::FindWindowByLabel(label, parent));
}

// A main window whose "Call" menu carries three commands, and its accelerator helper with the
// bindings file in a private folder.
class KeyboardBindingTest : public testing::Test {
protected:
    // The menu bar is in place before the helper is made, because the helper works on the frame
    // and its commands.
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Main window", wxDefaultPosition, wxSize(400, 300));
        auto* menu = new wxMenu;
        menu->Append(kAnswer, "&Answer");
        menu->Append(kHangUp, "&Hang up");
        menu->Append(kContacts, "&Contacts");
        auto* bar = new wxMenuBar;
        bar->Append(menu, "&Call");
        frame->SetMenuBar(bar);
        // Records the id of each menu command in the order they arrive, which is how a test sees
        // that an accelerator reached its menu item.
        frame->Bind(wxEVT_MENU, [this](wxCommandEvent& event) { fired.push_back(event.GetId()); });
        frame->Show();
        guitest::WaitShown(frame);
        MakeHelper(dir.Path() / "settings" / "key_bindings.dat");
    }

    void TearDown() override {
        helper.reset();
        // Destroying a top-level window only queues its deletion, so the events are pumped until
        // the list is empty. Otherwise windows of one test could be found by FindTop in the next.
        for (wxWindow* window : wxTopLevelWindows) window->Destroy();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    // The bindings given here are also the defaults that the restore button brings back. Flags 2
    // is Ctrl, 2 | 4 is Ctrl+Shift and 0 is a bare key, so they show as Ctrl+A, F5 and
    // Ctrl+Shift+C.
    void MakeHelper(const std::filesystem::path& bindings) {
        file = bindings;
        helper = std::make_unique<gui::AcceleratorHelper>(
            *frame, file,
            std::vector<gui::KeyBinding>{{L"call-answer", L"", 2, 'A', kAnswer},
                                         {L"call-hangup", L"", 0, WXK_F5, kHangUp},
                                         {L"view-contactlist", L"", 2 | 4, 'C', kContacts}});
    }

    // Shows the editor modally as the General page does and runs `act` inside its loop; `act`
    // leaves it through one of its own ways out.
    void RunEditor(const std::function<void(gui::KeyboardBindingFrame&)>& act) {
        gui::KeyboardBindingFrame editor(frame, *helper);
        // Queued before ShowModal() blocks, so the call runs inside the modal loop. Capturing by
        // reference is sound because the editor outlives that loop.
        wxTheApp->CallAfter([&] {
            guitest::WaitShown(&editor);
            act(editor);
            // A failed ASSERT in `act` returns early without closing the editor; ending the loop
            // here keeps the test from hanging.
            if (editor.IsModal()) editor.EndModal(wxID_CANCEL);
        });
        editor.ShowModal();
    }

    // Selects `row` with a click and opens the edit dialog with "Edit"; `act` runs inside it.
    void EditRow(gui::KeyboardBindingPanel& panel, long row,
                 const std::function<void(gui::EditBindingDialog&)>& act) {
        wxListCtrl* list = panel.GetList();
        wxRect rect;
        // A failed ASSERT leaves only this function, not the calling test.
        ASSERT_TRUE(list->GetItemRect(row, rect));
        ASSERT_TRUE(guitest::Click(list, rect.GetPosition() + wxPoint(10, rect.height / 2)));
        wxButton* edit = ButtonLabelled(&panel, "Edit");
        ASSERT_NE(edit, nullptr);
        // "Edit" is disabled until a row is selected, and the click is handled only once events
        // are pumped.
        ASSERT_TRUE(PumpUntil([&] { return edit->IsEnabled(); }));
        // Queued ahead of Press(edit), which does not return until the dialog closes.
        wxTheApp->CallAfter([&] {
            auto* dialog = FindTop<gui::EditBindingDialog>();
            // The queued call may run before the dialog is on screen, so it is looked up again
            // until it is found.
            PumpUntil([&] { return (dialog = FindTop<gui::EditBindingDialog>()) != nullptr; });
            ASSERT_NE(dialog, nullptr);
            guitest::WaitShown(dialog);
            act(*dialog);
            if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        });
        Press(edit);
    }

    // Presses the chord in the dialog's field and waits until the field shows `shown`.
    static bool Chord(gui::EditBindingDialog& dialog, int key, int modifiers,
                      const wxString& shown) {
        auto* field = FindChild<wxTextCtrl>(&dialog);
        field->SetFocus();
        // Puts in a marker that no chord produces. Without it, waiting for "" after a refused key
        // would succeed at once on a field that was already empty. ChangeValue() sends no text
        // event, so the dialog does not react to the marker.
        field->ChangeValue("~");
        return guitest::PressKey(field, key, modifiers) &&
               PumpUntil([&] { return field->GetValue() == shown; });
    }

    static wxWindow* Ok(gui::EditBindingDialog& dialog) { return dialog.FindWindow(wxID_OK); }
    static bool Warns(gui::EditBindingDialog& dialog) {
        return ShowsText(&dialog, "The key binding already exists.");
    }

    testsupport::TempDir dir;
    // The path last given to MakeHelper(); SetUp() creates neither the file nor its "settings"
    // folder.
    std::filesystem::path file;
    wxFrame* frame = nullptr;
    std::unique_ptr<gui::AcceleratorHelper> helper;
    std::vector<int> fired;
};

// Follows one binding the whole way: chord to dialog, dialog to helper, helper to file on Close,
// and finally key press to menu command.
TEST_F(KeyboardBindingTest, CapturedKeysFollowTheRulesAndCloseSavesWhatTheMenusThenAnswer) {
    RunEditor([&](gui::KeyboardBindingFrame& editor) {
        gui::KeyboardBindingPanel& panel = *editor.GetPanel();
        wxListCtrl* list = panel.GetList();
        ASSERT_EQ(list->GetItemCount(), 3);
        EXPECT_EQ(list->GetItemText(0, 0), "Answer");
        EXPECT_EQ(list->GetItemText(0, 1), "Ctrl+A");
        EXPECT_EQ(list->GetItemText(2, 1), "Ctrl+Shift+C");
        EXPECT_FALSE(ButtonLabelled(&panel, "Edit")->IsEnabled());

        EditRow(panel, 0, [&](gui::EditBindingDialog& dialog) {
            auto* field = FindChild<wxTextCtrl>(&dialog);
            // The field opens empty instead of showing the present binding, so OK stays disabled
            // until a chord is accepted.
            EXPECT_EQ(field->GetValue(), "");
            EXPECT_FALSE(Ok(dialog)->IsEnabled());
            EXPECT_TRUE(Chord(dialog, 'K', kAll, "Ctrl+Shift+Alt+K"));
            EXPECT_TRUE(Ok(dialog)->IsEnabled());
            // Backspace is not a chord the editor accepts, so it empties the field and OK goes
            // back to disabled.
            EXPECT_TRUE(Chord(dialog, WXK_BACK, 0, ""));
            EXPECT_FALSE(Ok(dialog)->IsEnabled());
            // Ctrl+Tab is taken (and refused); plain Tab moves on.
            EXPECT_TRUE(Chord(dialog, WXK_TAB, kCtrl, ""));
            EXPECT_EQ(wxWindow::FindFocus(), field);
            EXPECT_TRUE(guitest::PressKey(field, WXK_TAB));
            EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() != field; }));
            // Another command's key warns; the command's own does not.
            EXPECT_TRUE(Chord(dialog, WXK_F5, 0, "F5"));
            EXPECT_TRUE(PumpUntil([&] { return Warns(dialog); }));
            EXPECT_FALSE(Ok(dialog)->IsEnabled());
            // Ctrl+A is still this command's binding at this point, since the chords tried above
            // were shown in the field but not confirmed with OK.
            EXPECT_TRUE(Chord(dialog, 'A', kCtrl, "Ctrl+A"));
            EXPECT_FALSE(Warns(dialog));
            EXPECT_TRUE(Ok(dialog)->IsEnabled());
            // Typing or pasting never changes the field.
            field->SetValue("pasted");
            EXPECT_EQ(field->GetValue(), "Ctrl+A");
            // OK takes the chord shown last, so the one to be saved is pressed again after the
            // trials.
            EXPECT_TRUE(Chord(dialog, 'K', kAll, "Ctrl+Shift+Alt+K"));
            Press(Ok(dialog));
        });
        EXPECT_EQ(list->GetItemText(0, 1), "Ctrl+Shift+Alt+K");
        EXPECT_GT(list->GetColumnWidth(1), list->GetTextExtent("Ctrl+Shift+Alt+K").GetWidth())
            << "the longest key is shown whole";
        ASSERT_EQ(helper->GetEntries().size(), 3u);
        // OK changes the helper's entries at once, here to 1 + 2 + 4 = 7, while the file is left
        // for Close.
        EXPECT_EQ(helper->GetEntries()[0].flags, 7);
        EXPECT_EQ(helper->GetEntries()[0].keyCode, 'K');
        EXPECT_FALSE(std::filesystem::exists(file));

        // Cancel keeps the binding.
        EditRow(panel, 1, [&](gui::EditBindingDialog& dialog) {
            EXPECT_TRUE(Chord(dialog, WXK_F6, 0, "F6"));
            Press(dialog.FindWindow(wxID_CANCEL));
        });
        EXPECT_EQ(list->GetItemText(1, 1), "F5");

        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                              "keyboard-bindings.png"));
        Press(wxWindow::FindWindowById(wxID_CLOSE, &panel));
    });
    // Each line holds the action name, the flags and the key code, ended by "\r\n". 75 is 'K', 67
    // is 'C', and 6 is Ctrl (2) plus Shift (4). The row that was cancelled keeps its old F5.
    EXPECT_EQ(ReadFile(file), "call-answer 7 75\r\ncall-hangup 0 " + std::to_string(WXK_F5) +
                                  "\r\nview-contactlist 6 67\r\n");

    // The key must go to the main window, whose menu bar carries the accelerators.
    frame->SetFocus();
    ASSERT_TRUE(guitest::PressKey(frame, 'K', kAll));
    EXPECT_TRUE(PumpUntil([&] { return !fired.empty(); }));
    // Exactly one entry: the chord fires its command once and no other.
    EXPECT_EQ(fired, std::vector<int>{kAnswer});
}

TEST_F(KeyboardBindingTest, RestoringTheDefaultsAsksAndTheCloseBoxWritesNothing) {
    auto changed = helper->GetEntries();
    // Bit 8 is Meta, which the key text leaves out, so the list shows "Ctrl+F9".
    changed[0].flags = 8 | 2;
    changed[0].keyCode = WXK_F9;
    helper->Apply(changed);
    // Cancel has to come first: it leaves Ctrl+F9 in place for the second round, which begins by
    // checking for it. After OK the binding is Ctrl+A again.
    for (const int answer : {wxID_CANCEL, wxID_OK}) {
        SCOPED_TRACE(answer);
        RunEditor([&](gui::KeyboardBindingFrame& editor) {
            gui::KeyboardBindingPanel& panel = *editor.GetPanel();
            EXPECT_EQ(panel.GetList()->GetItemText(0, 1), "Ctrl+F9");
            // Queued before the restore button is pressed, because the question blocks inside that
            // press. Once Press() returns the answer has taken effect and the list can be checked.
            wxTheApp->CallAfter([&] {
                wxGenericMessageDialog* question = nullptr;
                ASSERT_TRUE(PumpUntil(
                    [&] { return (question = FindTop<wxGenericMessageDialog>()) != nullptr; }));
                EXPECT_EQ(question->GetTitle(), "Restore default bindings");
                guitest::WaitShown(question);
                Press(question->FindWindow(answer));
            });
            Press(ButtonLabelled(&panel, "Restore Default Bindings"));
            EXPECT_EQ(panel.GetList()->GetItemText(0, 1), answer == wxID_OK ? "Ctrl+A" : "Ctrl+F9");
            editor.Close();
        });
        // The restored binding stays in the helper even though the editor was left by its close
        // box; only the file is not written.
        EXPECT_EQ(helper->GetEntries()[0].keyCode, answer == wxID_OK ? int{'A'} : int{WXK_F9});
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(KeyboardBindingTest, AFailedSaveIsToldAndTheEditorClosesAllTheSame) {
    // The settings folder cannot be made: a file stands where it belongs.
    std::ofstream(dir.Path() / "blocked") << "not a folder";
    MakeHelper(dir.Path() / "blocked" / "key_bindings.dat");
    RunEditor([&](gui::KeyboardBindingFrame& editor) {
        Press(wxWindow::FindWindowById(wxID_CLOSE, editor.GetPanel()));
    });
    // The message is looked for after RunEditor() has returned, so it has to outlive the editor.
    // Title and text must both match, and TearDown() removes the window.
    EXPECT_TRUE(PumpUntil([] {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* top = dynamic_cast<wxTopLevelWindow*>(window);
            if (top != nullptr && top->GetTitle() == "Can't save keyboard bindings" &&
                ShowsText(top, "Error saving")) {
                return true;
            }
        }
        return false;
    }));
}

TEST_F(KeyboardBindingTest, EscapeClosesTheEditorAsItsCloseBoxDoes) {
    bool closed = false;
    RunEditor([&](gui::KeyboardBindingFrame& editor) {
        ASSERT_TRUE(guitest::PressKey(&editor, WXK_ESCAPE));
        // Waits for the modal state to end by itself; RunEditor() would otherwise end it
        // afterwards and hide a missing reaction to Escape.
        closed = PumpUntil([&] { return !editor.IsModal(); });
    });
    EXPECT_TRUE(closed);
    // Escape counts as the close box, not as the Close button, so no bindings file is written.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
