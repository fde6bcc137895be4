#!/usr/bin/python3
"""Works the running program as a screen reader user does, over the accessibility bus.

Every control is found by its role and name only, as a screen reader reads them. Usage:
  screenreader.py count                 named and all interactive controls of each window (a
                                        control is named by its name or by a label's relation)
  screenreader.py value NAME            prints the value and range of the slider named NAME
  screenreader.py call NAME PRESENCE    clicks Call in the row that reads NAME and PRESENCE
  screenreader.py press NAME            clicks the button named NAME (waits for it)
  screenreader.py reads TEXT            waits until a window shows something that reads TEXT
  screenreader.py label TEXT            waits until a window shows a label that reads TEXT alone
  screenreader.py gone NAME             waits until no window shows a button named NAME
  screenreader.py tab COUNT [NAME...]   presses Tab COUNT times and prints where the focus went;
                                        each NAME must be among the stops
  screenreader.py backtab COUNT [NAME...]  the same with Shift+Tab
  screenreader.py roundtrip COUNT       Tab COUNT times, then Shift+Tab as often as one round has
                                        stops: it must visit them in reverse order
  screenreader.py tabto NAME            presses Tab until a control whose name starts with NAME
                                        has the focus
  screenreader.py keys KEY COUNT        presses KEY (an xdotool key name) COUNT times, each moving
                                        the focus, and prints where it went
  screenreader.py along                 from the focused row, Right to each of its controls in
                                        turn and Left back to the row
  screenreader.py select                presses Space on the focused row, which becomes current
  screenreader.py options               opens Options from the Tools menu, counts each page's
                                        named controls as count does, and cancels
Exits 0 when the step worked, 1 when it did not (the reason on stderr).
"""

import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

APP = "dialcraft"
TIMEOUT = 30.0

# What a user works with the keyboard or a screen reader's commands.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_LINK, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LIST_ITEM,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PASSWORD_TEXT,
}


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def wait_for(find, what):
    deadline = time.monotonic() + TIMEOUT
    while True:
        found = find()
        if found is not None:
            return found
        if time.monotonic() > deadline:
            fail("not found within %d s: %s" % (TIMEOUT, what))
        time.sleep(0.2)


def accessibility_bus():
    """Waits until the accessibility bus that the session bus names takes a connection: the bus
    library ends the reader without a reason of ours when it cannot register there."""
    problem = []

    def answering():
        try:
            session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            address = session.call_sync(
                "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
            Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None).close_sync(None)
            return True
        except GLib.Error as error:
            problem[:] = [error.message]
            return False

    deadline = time.monotonic() + TIMEOUT
    while not answering():
        if time.monotonic() > deadline:
            fail("the accessibility bus did not answer within %d s: %s" % (TIMEOUT, problem[0]))
        time.sleep(0.2)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APP:
            return app
    return None


def showing(obj):
    states = obj.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def windows():
    app = wait_for(application, "the program on the accessibility bus")
    return [w for w in app if w is not None and showing(w)]


def walk(obj):
    """The showing objects below obj, depth first in reading order; objects the program drops
    while they are read (a call's row as the call ends) are passed over."""
    try:
        children = list(obj)
    except GLib.GError:
        return
    for child in children:
        try:
            if child is None or not showing(child):
                continue
        except GLib.GError:
            continue
        yield child
        yield from walk(child)


def find(role, matches):
    for window in windows():
        for obj in walk(window):
            if obj.getRole() == role and matches(obj.name or ""):
                return obj
    return None


def click(obj):
    action = obj.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate"):
            if not action.doAction(i):
                fail("%s %r refused its action" % (obj.getRoleName(), obj.name))
            return
    fail("%s %r has no action" % (obj.getRoleName(), obj.name))


def interactive(obj):
    """A choice counts whatever it says of its focus: GTK's own does not say it takes it."""
    if obj.getRole() not in INTERACTIVE:
        return False
    states = obj.getState()
    return states.contains(pyatspi.STATE_FOCUSABLE) or \
        obj.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_COMBO_BOX)


def choices_of(obj):
    """The texts a choice offers, which GTK reads as its name when it has none."""
    texts = set()
    for menu in obj:
        if menu is not None:
            texts.update(item.name for item in menu if item is not None)
    return texts


def labels_of(obj):
    """The texts of the labels naming obj through its "labelled by" relation, as screen readers
    read them."""
    texts = []
    for relation in obj.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labels = [relation.getTarget(i) for i in range(relation.getNTargets())]
            texts += [label.name.strip() for label in labels
                      if label is not None and (label.name or "").strip()]
    return texts


def labelled(obj):
    return bool(labels_of(obj))


def named(obj):
    """A name of its own (not merely the item a choice shows) or a label's relation."""
    name = (obj.name or "").strip()
    if obj.getRole() == pyatspi.ROLE_COMBO_BOX and name in choices_of(obj):
        name = ""
    return bool(name) or labelled(obj)


def count_window(window, title):
    """Prints the named and all interactive controls of window; whether all are named. Controls
    the program drops while they are read (a card that goes) are passed over."""
    controls = []
    for obj in walk(window):
        try:
            if interactive(obj):
                controls.append((obj.getRoleName(), obj.name, labels_of(obj), named(obj),
                                 "%s %r" % (obj.parent.getRoleName(), obj.parent.name)))
        except GLib.GError:
            continue
    unnamed = [c for c in controls if not c[3]]
    print("%s: %d of %d named" % (title, len(controls) - len(unnamed), len(controls)))
    for role, name, labels, _, _ in controls:
        print("  %s %r%s" % (role, name, " labelled by %r" % ", ".join(labels) if labels else ""))
    for role, _, _, _, parent in unnamed:
        print("  unnamed %s in %s" % (role, parent))
    return not unnamed


def count():
    complete = True
    for window in windows():
        complete = count_window(window, window.name) and complete
    if not complete:
        fail("some controls have no name")


def options():
    def menu_item():
        for window in windows():
            for obj in pyatspi.findAllDescendants(
                    window, lambda o: o.getRole() == pyatspi.ROLE_MENU_ITEM and
                    o.name == "Options..."):
                return obj
        return None
    click(wait_for(menu_item, "the menu item Options..."))

    def dialog():
        return next((w for w in windows() if w.name == "Options"), None)
    window = wait_for(dialog, "the Options window")
    pages = wait_for(lambda: [o for o in walk(window) if o.getRole() == pyatspi.ROLE_PAGE_TAB]
                     or None, "the page selectors of Options")
    complete = True
    for page in pages:
        click(page)
        wait_for(lambda: page.getState().contains(pyatspi.STATE_SELECTED) or None,
                 "the page " + page.name)
        complete = count_window(window, "Options, " + page.name) and complete
    press("Cancel")
    wait_for(lambda: None if dialog() else True, "the Options window to close")
    if not complete:
        fail("some controls have no name")


def call(name, presence):
    def row_with_button():
        row = find(pyatspi.ROLE_LIST_ITEM, lambda n: name in n and presence in n)
        if row is None:
            return None
        for obj in walk(row):
            if obj.getRole() == pyatspi.ROLE_PUSH_BUTTON and (obj.name or "").startswith("Call"):
                return obj
        return None
    click(wait_for(row_with_button, "the row of %s reading %s with its Call button" %
                   (name, presence)))


def press(name):
    click(wait_for(lambda: find(pyatspi.ROLE_PUSH_BUTTON, lambda n: n == name),
                   "the button " + name))


def value(name):
    slider = wait_for(lambda: find(pyatspi.ROLE_SLIDER, lambda n: n == name), "the slider " + name)
    reading = slider.queryValue()
    print("%s: %g of %g to %g" % (name, reading.currentValue, reading.minimumValue,
                                  reading.maximumValue))


def gone(name):
    wait_for(lambda: None if find(pyatspi.ROLE_PUSH_BUTTON, lambda n: n == name) else True,
             "no button " + name)


def reads(text):
    def reading():
        for window in windows():
            for obj in walk(window):
                if text in (obj.name or ""):
                    return obj
        return None
    obj = wait_for(reading, "something reading " + text)
    print("%s %r" % (obj.getRoleName(), obj.name))


def label(text):
    wait_for(lambda: find(pyatspi.ROLE_LABEL, lambda n: n == text), "a label " + text)


def focused():
    for window in windows():
        for obj in walk(window):
            if obj.getState().contains(pyatspi.STATE_FOCUSED):
                return obj
    return None


def describe(obj):
    return "none" if obj is None else "%s %r" % (obj.getRoleName(), obj.name)


def press_moving(key):
    """Presses key; the object that has the focus then, which must be another one. GTK tells
    which object holds the focus once its loop is idle after the move: until then no object, or
    the one before, may read as focused."""
    before = focused()
    subprocess.run(["xdotool", "key", key], check=True)
    deadline = time.monotonic() + 10.0
    after = focused()
    while (after is None or after == before) and time.monotonic() < deadline:
        time.sleep(0.1)
        after = focused()
    print(describe(after))
    if after is None or after == before:
        fail("%s left the focus on %s" % (key, describe(before)))
    return after


def tab(key, presses, names):
    """Tab (or Shift+Tab) from where the focus is: every press moves the focus, the walk comes
    round, and each of names is a stop on the way."""
    stops = [press_moving(key) for _ in range(presses)]
    if stops[0] not in stops[1:]:
        fail("the focus did not come round to %s in %d presses" % (describe(stops[0]), presses))
    missed = [name for name in names if not any(stop.name == name for stop in stops)]
    if missed:
        fail("%s never reached %s" % (key, ", ".join(missed)))


def stop_of(obj):
    """What a Tab stop is: a row stands for its list and a tool for its tool bar, which Tab enters
    at one end and Shift+Tab at the other."""
    if obj.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_NOTIFICATION):
        return obj.parent
    item = obj.parent
    if item is not None and item.parent is not None and \
            item.parent.getRole() == pyatspi.ROLE_TOOL_BAR:
        return item.parent
    return obj


def roundtrip(presses):
    forward = [stop_of(press_moving("Tab")) for _ in range(presses)]
    if forward[0] not in forward[1:]:
        fail("the focus did not come round to %s in %d presses" % (describe(forward[0]), presses))
    stops = forward[:forward.index(forward[0], 1)]
    print("one round: %d stops" % len(stops))
    at = (presses - 1) % len(stops)
    for step in range(len(stops)):
        expected = stops[(at - 1 - step) % len(stops)]
        reached = stop_of(press_moving("shift+Tab"))
        if reached != expected:
            fail("Shift+Tab went to %s, not back to %s" % (describe(reached), describe(expected)))


def inside(obj, row):
    while obj is not None:
        if obj == row:
            return True
        obj = obj.parent
    return False


def along():
    """Right goes from the focused row along its controls (and the texts it reads) to its last
    control, never leaving the row; Left comes back to the row."""
    row = focused()
    if row is None or row.getRole() != pyatspi.ROLE_LIST_ITEM:
        fail("the focus is on %s, not on a row" % describe(row))
    controls = wait_for(lambda: [o for o in walk(row) if interactive(o)] or None,
                        "the controls of " + describe(row))
    bound = 2 * sum(1 for o in walk(row) if o.getState().contains(pyatspi.STATE_FOCUSABLE)) + 2
    stops = []
    for key, end in (("Right", controls[-1]), ("Left", row)):
        for _ in range(bound):
            stop = press_moving(key)
            if not inside(stop, row):
                fail("%s left the row for %s" % (key, describe(stop)))
            stops.append(stop)
            if stop == end:
                break
        else:
            fail("%s did not reach %s" % (key, describe(end)))
    missed = [describe(c) for c in controls if c not in stops]
    if missed:
        fail("Right passed over " + ", ".join(missed))


def select():
    """Space makes the focused row the current one."""
    row = focused()
    subprocess.run(["xdotool", "key", "space"], check=True)
    wait_for(lambda: row.getState().contains(pyatspi.STATE_SELECTED) or None,
             "the row %s selected" % describe(row))


def tabto(name):
    for _ in range(60):
        if (press_moving("Tab").name or "").startswith(name):
            return
    fail("Tab did not reach " + name)


def main(argv):
    steps = {"count": (count, 0), "options": (options, 0), "along": (along, 0), "select": (select, 0), "call": (call, 2), "press": (press, 1), "reads": (reads, 1),
             "label": (label, 1),
             "value": (value, 1), "tabto": (tabto, 1), "gone": (gone, 1),
             "roundtrip": (lambda n: roundtrip(int(n)), 1),
             "keys": (lambda key, n: [press_moving(key) for _ in range(int(n))], 2)}
    walks = {"tab": "Tab", "backtab": "shift+Tab"}
    if len(argv) >= 3 and argv[1] in walks:
        accessibility_bus()
        tab(walks[argv[1]], int(argv[2]), argv[3:])
        return
    if len(argv) < 2 or argv[1] not in steps or len(argv) - 2 != steps[argv[1]][1]:
        fail(__doc__)
    accessibility_bus()
    steps[argv[1]][0](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
