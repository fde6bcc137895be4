#!/usr/bin/python3
"""Works the running program as a screen reader user does, over the accessibility bus.

Every control is found by its role and name only, as a screen reader reads them. Usage:
  screenreader.py count                 named and all interactive controls of each window
  screenreader.py call NAME PRESENCE    clicks Call in the row that reads NAME and PRESENCE
  screenreader.py press NAME            clicks the button named NAME (waits for it)
  screenreader.py reads TEXT            waits until a window shows something that reads TEXT
  screenreader.py gone NAME             waits until no window shows a button named NAME
  screenreader.py tab COUNT             presses Tab COUNT times and prints where the focus went
Exits 0 when the step worked, 1 when it did not (the reason on stderr).
"""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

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
    if obj.getRole() not in INTERACTIVE:
        return False
    states = obj.getState()
    return states.contains(pyatspi.STATE_FOCUSABLE) or obj.getRole() == pyatspi.ROLE_LIST_ITEM


def count():
    complete = True
    for window in windows():
        controls = [o for o in walk(window) if interactive(o)]
        unnamed = [o for o in controls if not (o.name or "").strip()]
        print("%s: %d of %d named" % (window.name, len(controls) - len(unnamed), len(controls)))
        for obj in unnamed:
            print("  unnamed %s in %s %r" % (obj.getRoleName(), obj.parent.getRoleName(),
                                               obj.parent.name))
        complete = complete and not unnamed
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


def focused():
    for window in windows():
        for obj in walk(window):
            if obj.getState().contains(pyatspi.STATE_FOCUSED):
                return obj
    return None


def describe(obj):
    return "none" if obj is None else "%s %r" % (obj.getRoleName(), obj.name)


def tab(presses):
    """Tab from the search field: every press moves the focus, and the walk comes round."""
    stops = []
    for _ in range(presses):
        before = focused()
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        deadline = time.monotonic() + 5.0
        after = focused()
        while after == before and time.monotonic() < deadline:
            time.sleep(0.1)
            after = focused()
        print(describe(after))
        if after is None or after == before:
            fail("Tab left the focus on " + describe(before))
        stops.append(after)
    if stops[0] not in stops[1:]:
        fail("the focus did not come round to %s in %d presses" % (describe(stops[0]), presses))


def main(argv):
    steps = {"count": (count, 0), "call": (call, 2), "press": (press, 1), "reads": (reads, 1),
             "gone": (gone, 1),
             "tab": (lambda n: tab(int(n)), 1)}
    if len(argv) < 2 or argv[1] not in steps or len(argv) - 2 != steps[argv[1]][1]:
        fail(__doc__)
    steps[argv[1]][0](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
