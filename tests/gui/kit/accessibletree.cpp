#include "kit/accessibletree.h"

#include <functional>
#include <iostream>
#include <utility>

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/window.h>

#include "kit/guienvironment.h"

namespace guitest {

namespace {

bool IsInteractive(AtkRole role) {
    switch (role) {
        case ATK_ROLE_PUSH_BUTTON:
        case ATK_ROLE_TOGGLE_BUTTON:
        case ATK_ROLE_CHECK_BOX:
        case ATK_ROLE_RADIO_BUTTON:
        case ATK_ROLE_COMBO_BOX:
        case ATK_ROLE_TEXT:
        case ATK_ROLE_ENTRY:
        case ATK_ROLE_PASSWORD_TEXT:
        case ATK_ROLE_SPIN_BUTTON:
        case ATK_ROLE_SLIDER:
        case ATK_ROLE_LINK:
        case ATK_ROLE_LIST_ITEM:
        case ATK_ROLE_PAGE_TAB:
        case ATK_ROLE_DATE_EDITOR: return true;
        default: return false;
    }
}

bool Has(AtkObject* object, AtkStateType state) {
    AtkStateSet* states = atk_object_ref_state_set(object);
    const bool has = atk_state_set_contains_state(states, state);
    g_object_unref(states);
    return has;
}

// Visits `object` and, while `visit` says so, its children.
void Walk(AtkObject* object, const std::function<bool(AtkObject*)>& visit) {
    if (!visit(object)) return;
    for (int i = 0; i < atk_object_get_n_accessible_children(object); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(object, i);
        if (child == nullptr) continue;
        Walk(child, visit);
        g_object_unref(child);
    }
}

AtkObject* AccessibleOf(wxWindow& window) { return gtk_widget_get_accessible(window.m_widget); }

// Copied at once: a drawn control's object hands out a name it keeps only until asked again.
std::string NameOf(AtkObject* object) {
    const gchar* name = atk_object_get_name(object);
    return name != nullptr ? name : "";
}

// The one object that reads focused is `control`, or the part of it that takes the focus (the
// field of a combo box with an entry), and it has a name.
bool ReadsFocused(wxWindow& window, AtkObject* control) {
    const std::vector<AtkObject*> focused = FocusedObjects(window);
    if (focused.size() != 1 || NameOf(focused.front()).empty()) return false;
    for (AtkObject* at = focused.front(); at != nullptr; at = atk_object_get_parent(at))
        if (at == control) return true;
    return false;
}

}  // namespace

std::string Reads(AtkObject* object) {
    return std::string(atk_role_get_name(atk_object_get_role(object))) + " '" + NameOf(object) +
           "'";
}

std::vector<ReadControl> InteractiveControls(wxWindow& window) {
    std::vector<ReadControl> found;
    Walk(AccessibleOf(window), [&](AtkObject* object) {
        if (!Has(object, ATK_STATE_SHOWING)) return false;
        const AtkRole role = atk_object_get_role(object);
        // A menu bar's children are its menus' entries.
        if (role == ATK_ROLE_MENU_BAR) return false;
        if (IsInteractive(role)) {
            std::string name = NameOf(object);
            found.push_back(ReadControl{object, Reads(object), std::move(name),
                                        Has(object, ATK_STATE_ENABLED)});
        }
        // A choice's parts are read with it.
        return role != ATK_ROLE_COMBO_BOX;
    });
    return found;
}

std::vector<AtkObject*> FocusedObjects(wxWindow& window) {
    std::vector<AtkObject*> found;
    Walk(AccessibleOf(window), [&](AtkObject* object) {
        if (Has(object, ATK_STATE_FOCUSED)) found.push_back(object);
        return true;
    });
    return found;
}

std::vector<std::string> FocusedControls(wxWindow& window) {
    std::vector<std::string> found;
    for (AtkObject* object : FocusedObjects(window)) found.push_back(Reads(object));
    return found;
}

void ExpectNamedAndFocusRead(wxWindow& window, const std::string& what) {
    const std::vector<ReadControl> controls = InteractiveControls(window);
    size_t named = 0;
    for (const ReadControl& control : controls) {
        if (!control.name.empty())
            ++named;
        else
            ADD_FAILURE() << what << ": a control without a name: " << control.reads;
    }
    std::cout << what << ": " << named << " of " << controls.size() << " controls named\n";
    EXPECT_FALSE(controls.empty()) << what;
    if (!AwaitKeyboard(&window)) return;
    for (const ReadControl& control : controls) {
        if (!control.enabled) continue;
        atk_component_grab_focus(ATK_COMPONENT(control.object));
        EXPECT_TRUE(PumpUntil([&] { return ReadsFocused(window, control.object); },
                              std::chrono::seconds(3)))
            << what << ": " << control.reads
            << " focused, what reads focused: " << testing::PrintToString(FocusedControls(window));
    }
}

}  // namespace guitest
