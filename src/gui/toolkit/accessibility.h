#pragma once

#include <functional>

#include <wx/string.h>

class wxWindow;

namespace gui {

// What a screen reader is told a control is.
enum class AccessibleRole {
    PushButton,
    ToggleButton,
    Link,
    Label,
    Text,
    CheckBox,
    RadioButton,
    Slider,
    LevelBar,
    List,
    ListItem,
    PageTab,
    Notification,
    Panel,
};

// Where a control's value stands in its range, as a screen reader reads it.
struct AccessibleValue {
    double current = 0;
    double minimum = 0;
    double maximum = 0;
};

// How the program's own controls show themselves to assistive technologies (AT-SPI through ATK),
// as GTK's own widgets do: a role, a name, their states and a default action. Each function is
// asked at the moment a screen reader asks, so the answers follow the control without updates.
struct AccessibleFacts {
    AccessibleRole role = AccessibleRole::Panel;
    // Empty: the window's label, else its tooltip.
    std::function<wxString()> name{};
    // Empty: the control cannot be checked.
    std::function<bool()> checked{};
    // Empty: the control is never the selected one (of a list or a page bar).
    std::function<bool()> selected{};
    // The default action ("click" for buttons and links, "activate" otherwise); empty: none. It
    // runs from the event loop, never inside the screen reader's call.
    std::function<void()> activate{};
    // Empty: the control shows no value (only a control the toolkit draws itself has one here;
    // GTK's own sliders give theirs).
    std::function<AccessibleValue()> value{};
};

// Gives `window` these facts for as long as it lives. A window the toolkit draws itself answers
// every question from them; a native GTK control keeps GTK's role, states and action and takes
// the name (set again by RefreshAccessibleName when the text it comes from changes).
void DescribeAccessible(wxWindow& window, AccessibleFacts facts);

// Sets the name of a native control anew from its facts and tells listeners the name changed.
void RefreshAccessibleName(wxWindow& window);

// Tells screen readers that `window`, a notice that just appeared, is now showing: they read a
// notification's name as it appears.
void AnnounceAccessible(wxWindow& window);

// Tells screen readers that `label` is what names `control` (the label's "labelled by" and
// "label for" relations), so that they read the label with the control. A text field or choice
// takes the label's text as its name too; a control made of fields (a date or time picker) has
// each of them named so. Choices (GTK combo boxes) say when they can take and when they hold the
// focus, and take it when a screen reader gives it, from the first description on.
void LabelAccessible(wxWindow& label, wxWindow& control);

// The name a screen reader reads for `window`: its facts' name, else GTK's.
wxString AccessibleName(wxWindow& window);

// The texts of the labels, links and fields shown inside `window`, in creation order, joined
// with ", ": what a row or card reads as a whole.
wxString ShownTexts(const wxWindow& window);

}  // namespace gui
