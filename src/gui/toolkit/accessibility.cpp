#include "toolkit/accessibility.h"

#include <string>
#include <vector>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <wx/stattext.h>
#include <wx/window.h>

#include "toolkit/timepickerctrlex.h"
#include "toolkit/timepickerspinbutton.h"
#include "toolkit/timepickertextctrl.h"

namespace gui {

namespace {

constexpr char kFactsKey[] = "dialcraft-accessible-facts";

// The facts of one window, kept on its GTK widget until the window goes.
struct Described {
    wxWindow* window;
    AccessibleFacts facts;
    // ATK hands out names it does not own: the last one lives here.
    std::string name;
};

// The widget a window's facts sit on: its drawing area when the toolkit draws it, else the
// native control (the text view, not its scrolled frame, of a field of many lines).
GtkWidget* FactsWidget(wxWindow& window) {
    return window.m_wxwindow != nullptr ? window.m_wxwindow : window.GetConnectWidget();
}

Described* FactsOfWidget(GtkWidget* widget) {
    return widget == nullptr
               ? nullptr
               : static_cast<Described*>(g_object_get_data(G_OBJECT(widget), kFactsKey));
}

Described* FactsOf(AtkObject* object) {
    return FactsOfWidget(gtk_accessible_get_widget(GTK_ACCESSIBLE(object)));
}

wxString NameFromFacts(const Described& described) {
    if (described.facts.name) return described.facts.name();
    const wxString label = described.window->GetLabel();
    return label.empty() ? described.window->GetToolTipText() : label;
}

AtkRole AtkRoleOf(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
        case AccessibleRole::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
        case AccessibleRole::Link: return ATK_ROLE_LINK;
        case AccessibleRole::Label: return ATK_ROLE_LABEL;
        case AccessibleRole::Text: return ATK_ROLE_TEXT;
        case AccessibleRole::CheckBox: return ATK_ROLE_CHECK_BOX;
        case AccessibleRole::RadioButton: return ATK_ROLE_RADIO_BUTTON;
        case AccessibleRole::Slider: return ATK_ROLE_SLIDER;
        case AccessibleRole::LevelBar: return ATK_ROLE_LEVEL_BAR;
        case AccessibleRole::List: return ATK_ROLE_LIST;
        case AccessibleRole::ListItem: return ATK_ROLE_LIST_ITEM;
        case AccessibleRole::PageTab: return ATK_ROLE_PAGE_TAB;
        case AccessibleRole::Notification: return ATK_ROLE_NOTIFICATION;
        case AccessibleRole::Panel: return ATK_ROLE_PANEL;
    }
    return ATK_ROLE_PANEL;
}

bool IsClickable(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::PushButton:
        case AccessibleRole::ToggleButton:
        case AccessibleRole::Link:
        case AccessibleRole::CheckBox:
        case AccessibleRole::RadioButton:
        case AccessibleRole::PageTab: return true;
        default: return false;
    }
}

// The accessible object of the windows the toolkit draws itself (wx's drawing area widget):
// GTK's container object, answering from the window's facts where it has them.
struct DrawnAccessible {
    GtkContainerAccessible parent;
};
struct DrawnAccessibleClass {
    GtkContainerAccessibleClass parent;
};

GType DrawnAccessibleType();
AtkObjectClass* g_containerClass = nullptr;

const gchar* DrawnGetName(AtkObject* object) {
    Described* described = FactsOf(object);
    // A name set through ATK itself wins, as with GTK's own widgets.
    if (described == nullptr || object->name != nullptr) return g_containerClass->get_name(object);
    described->name = NameFromFacts(*described).utf8_string();
    return described->name.c_str();
}

AtkRole DrawnGetRole(AtkObject* object) {
    const Described* described = FactsOf(object);
    return described == nullptr ? g_containerClass->get_role(object)
                                : AtkRoleOf(described->facts.role);
}

AtkStateSet* DrawnRefStateSet(AtkObject* object) {
    AtkStateSet* states = g_containerClass->ref_state_set(object);
    const Described* described = FactsOf(object);
    if (described == nullptr) return states;
    wxWindow* window = described->window;
    if (window->IsEnabled() && window->AcceptsFocusFromKeyboard())
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if (wxWindow::FindFocus() == window) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    if (described->facts.checked) {
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        if (described->facts.checked()) atk_state_set_add_state(states, ATK_STATE_CHECKED);
    }
    if (described->facts.selected) {
        atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
        if (described->facts.selected()) atk_state_set_add_state(states, ATK_STATE_SELECTED);
    }
    return states;
}

gint DrawnActionCount(AtkAction* action) {
    const Described* described = FactsOf(ATK_OBJECT(action));
    return described != nullptr && described->facts.activate ? 1 : 0;
}

gboolean DrawnDoAction(AtkAction* action, gint index) {
    const Described* described = FactsOf(ATK_OBJECT(action));
    if (described == nullptr || index != 0 || !described->facts.activate) return FALSE;
    wxWindow* window = described->window;
    if (!window->IsEnabled()) return FALSE;
    // The call comes from the accessibility bus; the control acts from the event loop, which
    // drops the call when the window goes first.
    window->CallAfter(described->facts.activate);
    return TRUE;
}

const gchar* DrawnActionName(AtkAction* action, gint index) {
    const Described* described = FactsOf(ATK_OBJECT(action));
    if (described == nullptr || index != 0 || !described->facts.activate) return nullptr;
    return IsClickable(described->facts.role) ? "click" : "activate";
}

void DrawnActionInit(AtkActionIface* iface) {
    iface->get_n_actions = DrawnActionCount;
    iface->do_action = DrawnDoAction;
    iface->get_name = DrawnActionName;
    iface->get_localized_name = DrawnActionName;
}

// A control without a value answers with an empty range at 0, as GTK's own objects do.
AccessibleValue ValueOf(AtkValue* object) {
    const Described* described = FactsOf(ATK_OBJECT(object));
    return described != nullptr && described->facts.value ? described->facts.value()
                                                          : AccessibleValue{};
}

void DrawnGetValueAndText(AtkValue* object, gdouble* value, gchar** text) {
    *value = ValueOf(object).current;
    if (text != nullptr) *text = nullptr;
}

AtkRange* DrawnGetRange(AtkValue* object) {
    const AccessibleValue value = ValueOf(object);
    return atk_range_new(value.minimum, value.maximum, nullptr);
}

void DrawnValueInit(AtkValueIface* iface) {
    iface->get_value_and_text = DrawnGetValueAndText;
    iface->get_range = DrawnGetRange;
}

void DrawnClassInit(gpointer klass, gpointer) {
    g_containerClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
    auto* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = DrawnGetName;
    atk->get_role = DrawnGetRole;
    atk->ref_state_set = DrawnRefStateSet;
}

GType DrawnAccessibleType() {
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(
            GTK_TYPE_CONTAINER_ACCESSIBLE, "DialcraftDrawnAccessible", sizeof(DrawnAccessibleClass),
            DrawnClassInit, sizeof(DrawnAccessible), nullptr, GTypeFlags(0));
        const GInterfaceInfo action = {
            reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void (*)()>(DrawnActionInit)),
            nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_ACTION, &action);
        const GInterfaceInfo value = {
            reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void (*)()>(DrawnValueInit)),
            nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_VALUE, &value);
        return registered;
    }();
    return type;
}

// wx draws its own windows on widgets of one class; their accessible objects answer from the
// facts from the first description on (objects made before keep GTK's answers).
void UseDrawnAccessible(GtkWidget* widget) {
    static bool done = false;
    if (done || g_strcmp0(G_OBJECT_TYPE_NAME(widget), "wxPizza") != 0) return;
    gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(widget), DrawnAccessibleType());
    done = true;
}

bool IsDrawnAccessible(GtkWidget* widget) {
    return G_TYPE_CHECK_INSTANCE_TYPE(gtk_widget_get_accessible(widget), DrawnAccessibleType());
}

// GTK's combo box hands the focus to a part inside it (a button, or the field of a combo box with
// an entry) and a screen reader cannot give the box the focus; without an entry, it reports that
// focus only as events on the box: asked for its states, the box says neither focusable nor
// focused, and the button is not in the tree. Its objects say both and take the focus, as a GTK
// entry or button does.
struct ChoiceAccessible {
    GtkComboBoxAccessible parent;
};
struct ChoiceAccessibleClass {
    GtkComboBoxAccessibleClass parent;
};

AtkObjectClass* g_comboClass = nullptr;

void FindToggleButton(GtkWidget* widget, gpointer found) {
    auto* button = static_cast<GtkWidget**>(found);
    if (*button != nullptr) return;
    if (GTK_IS_TOGGLE_BUTTON(widget))
        *button = widget;
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), FindToggleButton, found);
}

// The part, somewhere inside, that a combo box takes the focus with.
GtkWidget* ChoiceFocusPart(GtkWidget* combo) {
    if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(combo))) return gtk_bin_get_child(GTK_BIN(combo));
    GtkWidget* button = nullptr;
    gtk_container_forall(GTK_CONTAINER(combo), FindToggleButton, &button);
    return button;
}

GtkWidget* ChoiceFocusPartOf(AtkObject* object) {
    GtkWidget* combo = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    return combo != nullptr ? ChoiceFocusPart(combo) : nullptr;
}

AtkStateSet* ChoiceRefStateSet(AtkObject* object) {
    AtkStateSet* states = g_comboClass->ref_state_set(object);
    GtkWidget* combo = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    // A combo box's entry is in the tree and says so itself.
    if (combo == nullptr || gtk_combo_box_get_has_entry(GTK_COMBO_BOX(combo))) return states;
    GtkWidget* part = ChoiceFocusPart(combo);
    if (part == nullptr) return states;
    if (gtk_widget_get_can_focus(part) && gtk_widget_is_sensitive(part))
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if (gtk_widget_has_focus(part)) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    return states;
}

gboolean ChoiceGrabFocus(AtkComponent* component) {
    GtkWidget* part = ChoiceFocusPartOf(ATK_OBJECT(component));
    if (part == nullptr || !gtk_widget_get_can_focus(part) || !gtk_widget_is_sensitive(part))
        return FALSE;
    gtk_widget_grab_focus(part);
    // As GTK's own objects do: the window comes forward with the keyboard.
    GtkWidget* toplevel = gtk_widget_get_toplevel(part);
    if (gtk_widget_is_toplevel(toplevel)) gtk_window_present(GTK_WINDOW(toplevel));
    return TRUE;
}

void ChoiceComponentInit(AtkComponentIface* iface) { iface->grab_focus = ChoiceGrabFocus; }

void ChoiceClassInit(gpointer klass, gpointer) {
    g_comboClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
    ATK_OBJECT_CLASS(klass)->ref_state_set = ChoiceRefStateSet;
}

GType ChoiceAccessibleType() {
    static const GType type = [] {
        const GType registered = g_type_register_static_simple(
            GTK_TYPE_COMBO_BOX_ACCESSIBLE, "DialcraftChoiceAccessible",
            sizeof(ChoiceAccessibleClass), ChoiceClassInit, sizeof(ChoiceAccessible), nullptr,
            GTypeFlags(0));
        // Overrides the component interface the parent implements, keeping its other entries.
        const GInterfaceInfo component = {
            reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void (*)()>(ChoiceComponentInit)),
            nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_COMPONENT, &component);
        return registered;
    }();
    return type;
}

// Every choice of the program answers as above: the accessible objects of GTK's combo box
// classes are made of that type from the first description on (objects made before keep GTK's
// answers).
void UseChoiceAccessible() {
    static bool done = false;
    if (done) return;
    for (const GType type : {GTK_TYPE_COMBO_BOX, GTK_TYPE_COMBO_BOX_TEXT}) {
        auto* klass = static_cast<GtkWidgetClass*>(g_type_class_ref(type));
        gtk_widget_class_set_accessible_type(klass, ChoiceAccessibleType());
        g_type_class_unref(klass);
    }
    done = true;
}

void Forget(gpointer data) { delete static_cast<Described*>(data); }

// A native control's name follows the tooltip it comes from.
void OnToolTipChanged(GtkWidget* widget, GParamSpec*, gpointer) {
    if (Described* described = FactsOfWidget(widget)) RefreshAccessibleName(*described->window);
}

bool IsTextRole(AccessibleRole role) {
    return role == AccessibleRole::Label || role == AccessibleRole::Link ||
           role == AccessibleRole::Text;
}

void CollectTexts(const wxWindow& window, wxString& texts) {
    for (wxWindow* child : window.GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown()) continue;
        wxString text;
        if (const Described* described = FactsOfWidget(FactsWidget(*child))) {
            if (IsTextRole(described->facts.role)) text = NameFromFacts(*described);
        } else if (dynamic_cast<const wxStaticTextBase*>(child) != nullptr) {
            text = child->GetLabel();
        }
        text.Trim().Trim(false);
        if (!text.empty()) {
            if (!texts.empty()) texts += ", ";
            texts += text;
        }
        CollectTexts(*child, texts);
    }
}

// A field, choice or spin button: a control that shows no text of its own to be named by.
bool IsField(GtkWidget* widget) {
    return GTK_IS_ENTRY(widget) || GTK_IS_COMBO_BOX(widget) || GTK_IS_TEXT_VIEW(widget);
}

void CollectFields(wxWindow& window, std::vector<GtkWidget*>& fields) {
    for (wxWindow* child : window.GetChildren()) {
        GtkWidget* widget = child->GetConnectWidget();
        if (widget != nullptr && IsField(widget))
            fields.push_back(widget);
        else
            CollectFields(*child, fields);
    }
}

// What a label names of `control`: the control itself, or the fields it is made of when GTK
// shows it as none (a date picker's text; a time picker's text and up/down button, which sit
// beside it).
std::vector<GtkWidget*> LabelledParts(wxWindow& control) {
    std::vector<GtkWidget*> parts;
    if (auto* picker = dynamic_cast<wxTimePickerCtrlEx*>(&control)) {
        for (wxWindow* part : {static_cast<wxWindow*>(picker->GetTextCtrl()),
                               static_cast<wxWindow*>(picker->GetSpinButton())})
            if (part != nullptr) parts.push_back(part->GetConnectWidget());
        return parts;
    }
    GtkWidget* widget = control.GetConnectWidget();
    if (widget != nullptr && !IsField(widget)) CollectFields(control, parts);
    if (parts.empty() && widget != nullptr) parts.push_back(widget);
    return parts;
}

}  // namespace

void DescribeAccessible(wxWindow& window, AccessibleFacts facts) {
    GtkWidget* widget = FactsWidget(window);
    if (widget == nullptr) return;
    UseDrawnAccessible(widget);
    UseChoiceAccessible();
    g_object_set_data_full(G_OBJECT(widget), kFactsKey,
                           new Described{&window, std::move(facts), {}}, Forget);
    // Screen readers may still hold the widget's object after the window has gone.
    window.Bind(wxEVT_DESTROY, [&window, widget](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == &window)
            g_object_set_data(G_OBJECT(widget), kFactsKey, nullptr);
    });
    if (window.m_wxwindow == nullptr || !IsDrawnAccessible(widget)) {
        AtkObject* object = gtk_widget_get_accessible(widget);
        if (window.m_wxwindow != nullptr)
            atk_object_set_role(object, AtkRoleOf(FactsOfWidget(widget)->facts.role));
        else
            g_signal_connect(widget, "notify::tooltip-text", G_CALLBACK(OnToolTipChanged), nullptr);
        RefreshAccessibleName(window);
    }
}

void RefreshAccessibleName(wxWindow& window) {
    GtkWidget* widget = FactsWidget(window);
    const Described* described = FactsOfWidget(widget);
    if (described == nullptr) return;
    AtkObject* object = gtk_widget_get_accessible(widget);
    if (IsDrawnAccessible(widget))
        g_object_notify(G_OBJECT(object), "accessible-name");
    else
        atk_object_set_name(object, NameFromFacts(*described).utf8_str());
}

void LabelAccessible(wxWindow& label, wxWindow& control) {
    GtkWidget* labelWidget = label.GetConnectWidget();
    if (labelWidget == nullptr) return;
    UseChoiceAccessible();
    AtkObject* labelObject = gtk_widget_get_accessible(labelWidget);
    wxString name = label.GetLabel();
    name.Trim();
    if (name.EndsWith(":")) name.RemoveLast();
    name.Trim().Trim(false);
    for (GtkWidget* part : LabelledParts(control)) {
        AtkObject* controlObject = gtk_widget_get_accessible(part);
        atk_object_add_relationship(controlObject, ATK_RELATION_LABELLED_BY, labelObject);
        atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, controlObject);
        // A field or choice has no text of its own to be named by (GTK would name a choice by
        // its chosen item): it takes the label's.
        if (IsField(part)) atk_object_set_name(controlObject, name.utf8_str());
    }
}

void AnnounceAccessible(wxWindow& window) {
    if (GtkWidget* widget = FactsWidget(window))
        atk_object_notify_state_change(gtk_widget_get_accessible(widget), ATK_STATE_SHOWING, TRUE);
}

wxString AccessibleName(wxWindow& window) {
    GtkWidget* widget = FactsWidget(window);
    if (widget == nullptr) return {};
    if (const Described* described = FactsOfWidget(widget)) return NameFromFacts(*described);
    const gchar* name = atk_object_get_name(gtk_widget_get_accessible(widget));
    return name == nullptr ? wxString() : wxString::FromUTF8(name);
}

wxString ShownTexts(const wxWindow& window) {
    wxString texts;
    CollectTexts(window, texts);
    return texts;
}

}  // namespace gui
