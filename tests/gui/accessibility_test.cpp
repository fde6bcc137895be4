/*
 * Compares what ATK reports about controls in a shown frame with what a screen reader user should
 * hear. Small helpers fetch the AtkObject behind a wxWindow and copy its role, name, actions,
 * states, value and relations into plain C++ values, so the GLib references are released before a
 * test compares anything. A test builds its controls on the fixture's panel, shows the frame, then
 * reads, changes a control and reads again. Each reading is a snapshot, so a change is seen only
 * by a new call. Clicks and focus changes may arrive through the event loop, so those checks pump
 * it until the expected result appears.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kit/accessibletree.h"
#include "kit/frametest.h"
#include "kit/simplelist.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/bitmapgauge.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/linkbutton.h"
#include "toolkit/outbaritem.h"
#include "toolkit/statictextex.h"
#include "toolkit/texteditcontrol.h"

namespace {

using guitest::FrameTest;
using guitest::PumpUntil;

// What a screen reader finds of a window through ATK, as the AT-SPI bridge reads it.
struct Seen {
    AtkRole role;
    // Stays empty when the object reports a null name, so no name and an empty name compare equal.
    std::string name;
    std::vector<std::string> actions;
    bool focusable;
    bool selected;
    bool enabled;
};

// Windows that wx draws itself have an inner m_wxwindow besides the outer m_widget, and the inner
// one is preferred because it is what the user works with; native controls have only m_widget. The
// widget owns the returned object, so callers must not unref it.
AtkObject* AccessibleOf(wxWindow* window) {
    return gtk_widget_get_accessible(window->m_wxwindow != nullptr ? window->m_wxwindow
                                                                   : window->m_widget);
}

// Copies everything out of the object at the time of the call; a Seen taken before a change does
// not follow the control.
Seen Read(wxWindow* window) {
    AtkObject* object = AccessibleOf(window);
    Seen seen{atk_object_get_role(object), "", {}, false, false, false};
    if (const gchar* name = atk_object_get_name(object)) seen.name = name;
    // An object without the action interface leaves the list empty, just like one that offers no
    // actions, so a table row with {} accepts either.
    if (ATK_IS_ACTION(object)) {
        for (int i = 0; i < atk_action_get_n_actions(ATK_ACTION(object)); ++i)
            seen.actions.emplace_back(atk_action_get_name(ATK_ACTION(object), i));
    }
    // This returns a new reference, which has to be dropped once the last state has been read.
    AtkStateSet* states = atk_object_ref_state_set(object);
    seen.focusable = atk_state_set_contains_state(states, ATK_STATE_FOCUSABLE);
    seen.selected = atk_state_set_contains_state(states, ATK_STATE_SELECTED);
    seen.enabled = atk_state_set_contains_state(states, ATK_STATE_ENABLED);
    g_object_unref(states);
    return seen;
}

// The value and range a screen reader reads of a control.
struct ValueSeen {
    double current;
    double minimum;
    double maximum;
    // Compares the doubles exactly, which works here because the tests use small whole numbers
    // such as 7 or 64 that a double holds without rounding.
    bool operator==(const ValueSeen&) const = default;
};

ValueSeen ReadValue(wxWindow* window) {
    AtkObject* object = AccessibleOf(window);
    // No expectation in these tests has a negative bound, so a control that lacks the value
    // interface fails its comparison with a recognisable {-1, -1, -1}.
    if (!ATK_IS_VALUE(object)) return {-1, -1, -1};
    ValueSeen seen{};
    // The caller owns the text that comes back beside the number. It is not needed, and g_free
    // accepts the null that stays here if none is given.
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(object), &seen.current, &text);
    g_free(text);
    AtkRange* range = atk_value_get_range(ATK_VALUE(object));
    // The range was allocated for the caller, so both limits are copied before it is freed.
    seen.minimum = atk_range_get_lower_limit(range);
    seen.maximum = atk_range_get_upper_limit(range);
    atk_range_free(range);
    return seen;
}

// The names of the objects `window`'s object has in the relation `type`.
std::vector<std::string> Related(AtkObject* object, AtkRelationType type) {
    std::vector<std::string> names;
    AtkRelationSet* relations = atk_object_ref_relation_set(object);
    // The lookup gives null when there is no such relation, and the result is then an empty
    // vector. The relation and its target array belong to the set, so the names are copied before
    // the set is released.
    if (AtkRelation* relation = atk_relation_set_get_relation_by_type(relations, type)) {
        GPtrArray* targets = atk_relation_get_target(relation);
        for (guint i = 0; i < targets->len; ++i) {
            const gchar* name = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, i)));
            // A target without a name still adds an entry, so the size of the result is the number
            // of targets.
            names.emplace_back(name != nullptr ? name : "");
        }
    }
    g_object_unref(relations);
    return names;
}

// Adds resource pictures and a layout shortcut to FrameTest, which supplies the frame, the panel
// and the sizer.
class AccessibilityTest : public FrameTest {
protected:
    wxBitmap Png(const wchar_t* name) {
        return gui::GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
    }
    // Returns the control with its own type, so that a test can create, lay out and keep it in one
    // expression and still call its specific methods. The control was given its parent in its
    // constructor, and wx parents delete their children, so tests never delete it.
    template <typename T>
    T* Put(T* control) {
        sizer->Add(control, 0, wxALL, 4);
        return control;
    }
};

// Each control of the toolkit reads as GTK's own would: its role, its name from its text or
// tooltip, and the action a screen reader can take.
TEST_F(AccessibilityTest, EveryOwnControlHasARoleANameAndItsAction) {
    auto* label = Put(new wxStaticTextEx(panel, wxID_ANY, "Bob Baker"));
    auto* link = Put(new gui::LinkButton(panel, "Sign in"));
    int linkClicks = 0;
    link->ConnectClicked([&linkClicks] { ++linkClicks; });
    auto* button = Put(new wxBitmapButtonEx(panel, wxID_ANY, Png(L"transfer_n.png")));
    button->SetToolTip("Call");
    // Empty on purpose: with no text to read, its name has to come from the idle tooltip. The next
    // field has a text and no tooltip, for the opposite case.
    auto* note = Put(new gui::TextEditControl(panel, wxNullBitmap, wxID_ANY, "", wxDefaultPosition,
                                              wxSize(200, 24)));
    note->SetIdleToolTip("Add a note");
    auto* filled = Put(new gui::TextEditControl(panel, wxNullBitmap, wxID_ANY, "Back at 3",
                                                wxDefaultPosition, wxSize(200, 24)));
    // The 10 is the gauge's maximum and comes back below as the upper limit of the range.
    auto* gauge = Put(new wxBitmapGauge(panel, wxID_ANY, 10, Png(L"transfer_n.png"), wxNullBitmap));
    gauge->SetToolTip("Volume");
    auto* page = Put(new wxOutBarItem(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      Png(L"transfer_n.png"), "Audio"));
    auto* list = new guitest::SimpleList(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 120));
    sizer->Add(list, 0, wxALL, 4);
    auto* row = new guitest::LabelRow(list, "Carol Clark");
    list->AddItem(row);
    ShowFrame();

    // An empty action list is an expectation too: the label, the fields, the gauge and the row
    // must not offer a click.
    const struct {
        const char* what;
        wxWindow* window;
        AtkRole role;
        std::string name;
        std::vector<std::string> actions;
    } cases[] = {
        {"a label", label, ATK_ROLE_LABEL, "Bob Baker", {}},
        {"a link", link, ATK_ROLE_LINK, "Sign in", {"click"}},
        {"a picture button, by its tooltip", button, ATK_ROLE_PUSH_BUTTON, "Call", {"click"}},
        {"an empty field, by what it is for", note, ATK_ROLE_TEXT, "Add a note", {}},
        {"a field, by its text", filled, ATK_ROLE_TEXT, "Back at 3", {}},
        {"a gauge, by its tooltip", gauge, ATK_ROLE_LEVEL_BAR, "Volume", {}},
        {"a page selector", page, ATK_ROLE_PAGE_TAB, "Audio", {"click"}},
        {"a row, by its texts", row, ATK_ROLE_LIST_ITEM, "Carol Clark", {}},
    };
    for (const auto& c : cases) {
        const Seen seen = Read(c.window);
        EXPECT_EQ(seen.role, c.role) << c.what;
        EXPECT_EQ(seen.name, c.name) << c.what;
        EXPECT_EQ(seen.actions, c.actions) << c.what;
        EXPECT_TRUE(seen.enabled) << c.what;
    }

    // Names follow the controls.
    button->SetToolTip("Hang up");
    label->SetLabel("Bob Baker (mobile)");
    // The object is asked again after the change, so this fails if the name was fixed when the
    // control was created.
    EXPECT_EQ(Read(button).name, "Hang up");
    EXPECT_EQ(Read(label).name, "Bob Baker (mobile)");

    // The gauge's value follows what it shows.
    gauge->SetValue(7);
    EXPECT_EQ(ReadValue(gauge), (ValueSeen{7, 0, 10}));

    // The link's action clicks it, from the event loop.
    ASSERT_TRUE(atk_action_do_action(ATK_ACTION(AccessibleOf(link)), 0));
    // A true result above means only that the action was accepted. The count may still be 0 at
    // that point, so the loop is pumped until the click has arrived.
    EXPECT_TRUE(PumpUntil([&] { return linkClicks == 1; }));
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "accessible-controls.png"));
}

// Reads the states before and after each change, so a state that is stuck at either value fails.
// Disabling the link comes last because the focus check needs it enabled.
TEST_F(AccessibilityTest, StatesFollowFocusSelectionAndEnabling) {
    auto* list = new guitest::SimpleList(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 120));
    sizer->Add(list, 0, wxALL, 4);
    auto* first = new guitest::LabelRow(list, "Bob Baker");
    auto* second = new guitest::LabelRow(list, "Carol Clark");
    list->AddItems({first, second});
    auto* link = Put(new gui::LinkButton(panel, "more..."));
    ShowFrame();

    EXPECT_TRUE(Read(first).focusable);
    EXPECT_FALSE(Read(first).selected);
    // Selecting the second row must show on that row and must not mark the first, so both are
    // read.
    list->SetCurrentItem(second);
    EXPECT_TRUE(Read(second).selected);
    EXPECT_FALSE(Read(first).selected);

    Focus(link);
    // Seen has no field for the focused state, so the set is fetched directly and released by
    // hand.
    AtkStateSet* states = atk_object_ref_state_set(AccessibleOf(link));
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_FOCUSED));
    g_object_unref(states);
    link->Enable(false);
    EXPECT_FALSE(Read(link).enabled);
    // The refusal has to show in the return value, which is what tells a screen reader that
    // nothing was done.
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(AccessibleOf(link)), 0))
        << "a disabled control does nothing";
}

// A slider reads its value and where it can go, the meter as it moves; a field named by the label
// beside it is read with that label, and the label says which field it names.
TEST_F(AccessibilityTest, ValuesAndLabelsReadWithTheirControls) {
    auto* slider = Put(new wxSlider(panel, wxID_ANY, 30, 0, 100));
    slider->SetToolTip("Speaker Volume");
    // Only a role is described. The value and range are not passed here, yet 30 within 0 to 100
    // must be readable below.
    gui::DescribeAccessible(*slider, {.role = gui::AccessibleRole::Slider});
    auto* gauge = Put(new wxBitmapGauge(panel, wxID_ANY, 5, Png(L"transfer_n.png"), wxNullBitmap));
    auto* label = Put(new wxStaticText(panel, wxID_ANY, "Activity"));
    auto* choice = Put(new wxChoice(panel, wxID_ANY));
    choice->Append("Lunch");
    auto* ownLabel = Put(new wxStaticTextEx(panel, wxID_ANY, "Note"));
    auto* note = Put(new gui::TextEditControl(panel, wxNullBitmap, wxID_ANY, "", wxDefaultPosition,
                                              wxSize(200, 24)));
    note->SetIdleToolTip("Add a note");
    auto* fieldLabel = Put(new wxStaticText(panel, wxID_ANY, "Exchange User ID:"));
    auto* field = Put(new wxTextCtrl(panel, wxID_ANY, "alice"));
    auto* buttonLabel = Put(new wxStaticText(panel, wxID_ANY, "Configure external applications:"));
    auto* button = Put(new wxButton(panel, wxID_ANY, "External..."));
    // The label comes first and the control it names second. The four pairs mix wx's own controls
    // with the toolkit's on both sides.
    gui::LabelAccessible(*label, *choice);
    gui::LabelAccessible(*ownLabel, *note);
    gui::LabelAccessible(*fieldLabel, *field);
    gui::LabelAccessible(*buttonLabel, *button);
    ShowFrame();

    EXPECT_EQ(ReadValue(slider), (ValueSeen{30, 0, 100}));
    slider->SetValue(64);
    EXPECT_EQ(ReadValue(slider), (ValueSeen{64, 0, 100}));
    // Nothing has set the gauge yet, so it reads 0 within 0 to 5, and 3 after the call below.
    EXPECT_EQ(ReadValue(gauge), (ValueSeen{0, 0, 5}));
    gauge->SetValue(3);
    EXPECT_EQ(ReadValue(gauge), (ValueSeen{3, 0, 5}));

    // A field or choice, which shows no text of its own, is named by its label; a control with a
    // text keeps it, and the drawn field what it is for.
    const struct {
        const char* what;
        wxWindow* label;
        wxWindow* control;
        // The name expected of the control, not of its label. The text field takes "Exchange User
        // ID:" without the colon, while the button keeps "External..." and the note its idle
        // tooltip although both have a label.
        std::string name;
    } cases[] = {
        {"a GTK label naming a choice", label, choice, "Activity"},
        {"an own label naming an own field", ownLabel, note, "Add a note"},
        {"a GTK label naming a text field", fieldLabel, field, "Exchange User ID"},
        {"a GTK label naming a button", buttonLabel, button, "External..."},
    };
    for (const auto& c : cases) {
        // The control's object comes from the widget wx connects its events to, which need not be
        // the one AccessibleOf would choose; the labels go through AccessibleOf.
        AtkObject* control = gtk_widget_get_accessible(c.control->GetConnectWidget());
        const std::string labelName = atk_object_get_name(AccessibleOf(c.label));
        EXPECT_EQ(Related(control, ATK_RELATION_LABELLED_BY), std::vector<std::string>{labelName})
            << c.what;
        // The reverse direction: each label must point at exactly one control, so a relation added
        // twice would fail as well.
        EXPECT_EQ(Related(AccessibleOf(c.label), ATK_RELATION_LABEL_FOR).size(), 1u) << c.what;
        EXPECT_EQ(atk_object_get_name(control), c.name) << c.what;
    }
    EXPECT_TRUE(Related(AccessibleOf(slider), ATK_RELATION_LABELLED_BY).empty())
        << "a control no label names has no such relation";
}

// Wherever the keyboard focus goes, a screen reader asking for the states finds exactly the
// control that holds it focused, with its role and name: a field that turns into an edit field
// when focused, and a choice, whose focus GTK gives to a button inside it.
TEST_F(AccessibilityTest, TheControlHoldingTheFocusReadsAsFocused) {
    auto* link = Put(new gui::LinkButton(panel, "Available"));
    auto* note = Put(new gui::TextEditControl(panel, wxNullBitmap, wxID_ANY, "", wxDefaultPosition,
                                              wxSize(200, 24)));
    // The two tooltips differ so that the name shows which state the field is in: the cases below
    // expect the edit text once it has the focus.
    note->SetIdleToolTip("Click here to edit the note");
    note->SetEditToolTip("Edit note, leave field to save it");
    auto* label = Put(new wxStaticText(panel, wxID_ANY, "Move this call to:"));
    auto* choice = Put(new wxChoice(panel, wxID_ANY));
    choice->Append("Desk phone");
    // An item is selected, yet the choice is expected to read as its label without the colon and
    // not as "Desk phone".
    choice->SetSelection(0);
    gui::LabelAccessible(*label, *choice);
    ShowFrame();
    const auto focused = [&] { return guitest::FocusedControls(*frame); };
    // Compares the whole list, so a second control that still claims the focus fails just as a
    // missing one does. It pumps because the states may settle only after the loop has run.
    const auto readsFocused = [&](const std::string& expected) {
        return PumpUntil([&] { return focused() == std::vector<std::string>{expected}; });
    };

    Focus(link);
    EXPECT_TRUE(readsFocused("link 'Available'")) << testing::PrintToString(focused());
    EXPECT_TRUE(Read(choice).focusable) << "a choice takes the focus";

    // The order matters, as each case starts from the focus the previous one left: link, note,
    // choice, note, link. The choice in between makes the second focusing of the note a real
    // change.
    const struct {
        const char* what;
        std::function<void()> focus;
        std::string reads;
    } cases[] = {
        {"the note, focused by the program", [&] { note->SetFocus(); },
         "text 'Edit note, leave field to save it'"},
        {"the choice, by its label", [&] { choice->SetFocus(); }, "combo box 'Move this call to'"},
        {"the note, focused by GTK's own chain", [&] { gtk_widget_grab_focus(note->m_wxwindow); },
         "text 'Edit note, leave field to save it'"},
        {"back on the link", [&] { link->SetFocus(); }, "link 'Available'"},
    };
    for (const auto& c : cases) {
        c.focus();
        EXPECT_TRUE(readsFocused(c.reads)) << c.what << ": " << testing::PrintToString(focused());
    }
}

}  // namespace
