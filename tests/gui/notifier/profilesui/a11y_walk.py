#!/usr/bin/env python3
"""The accessibility tree of the profile windows as a screen reader reads it
(AT-SPI, on the test's own session bus): every control has a name (a combo
box may take it from its label), the windows are dialogs, the list's columns
have headers; a fault shown in the editor and the answer of "Check now" in
the list reach the screen reader as events. Usage: dbus-run-session -- a11y_walk.py <probe program>"""
import os
import subprocess
import sys
import time

import pyatspi

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST,
    pyatspi.ROLE_TREE, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_TABLE_CELL,
}
WINDOWS = {"Watch profiles", "Edit watch profile: Inbox"}


def labelled(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                if relation.getTarget(i).name:
                    return True
    return False


def walk(node, window, faults, depth=0):
    if depth > 40:
        return
    try:
        role = node.getRole()
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # a node that went away meanwhile
        return
    if showing and role in CONTROLS:
        name = node.name or ""
        # On Linux Qt names a combo box by its choice; its label names it.
        if role == pyatspi.ROLE_COMBO_BOX:
            if not labelled(node):
                faults.append("%s: combo box %r has no label" % (window, name))
        elif role == pyatspi.ROLE_TABLE_CELL:
            parent = node.parent
            if parent is not None and parent.getRole() != pyatspi.ROLE_TABLE_COLUMN_HEADER \
                    and not name.strip():
                # Cells of the list's columns: a header is enough for an
                # empty value, but a cell that holds a control must say so.
                if node.childCount:
                    faults.append("%s: a cell with a control has no name" % window)
        elif not name.strip():
            faults.append("%s: %s without a name" % (window, node.getRoleName()))
        if role in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE):
            table = node.queryTable()
            for column in range(table.nColumns):
                header = table.getColumnHeader(column)
                if header is None or not (header.name or "").strip():
                    faults.append("%s: column %d has no header" % (window, column + 1))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, window, faults, depth + 1)


def announcements(probe):
    """The events a screen reader hears when the probe is told to act."""
    heard = []

    def listener(event):
        try:
            said = event.source.description if event.type.endswith("description") \
                else event.source.name
            heard.append((event.type, event.source.getRoleName(), said or ""))
        except Exception:
            pass

    kinds = ["object:property-change:accessible-name",
             "object:property-change:accessible-description"]
    pyatspi.Registry.registerEventListener(listener, *kinds)
    # A plain label's change is not read out: the lines are an alert and a
    # status bar.
    wanted = {
        "a fault on the field": ("accessible-description", "text", "Enter a name"),
        "the fault's status line": ("accessible-name", "alert", "Enter a name"),
        "the check's answer": ("accessible-name", "status bar", "Stream (built in), Cannot read"),
    }
    probe.stdin.write("go\n")
    probe.stdin.flush()

    def missing():
        return [what for what, (kind, role, text) in wanted.items()
                if not any(t.endswith(kind) and r == role and d.startswith(text)
                           for t, r, d in heard)]

    deadline = time.monotonic() + 20
    while missing() and time.monotonic() < deadline:
        # Events arrive through the main loop; run it a little at a time.
        pyatspi.Registry.pumpQueuedEvents()
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        time.sleep(0.05)
    pyatspi.Registry.deregisterEventListener(listener, *kinds)
    return ["not announced: %s (heard %r)" % (what, heard) for what in missing()]


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    probe = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             env=env, text=True)
    try:
        if probe.stdout.readline().strip() != "ready":
            print("the probe did not start")
            return 1
        found = {}
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and set(found) != WINDOWS:
            desktop = pyatspi.Registry.getDesktop(0)
            for a in range(desktop.childCount):
                app = desktop.getChildAtIndex(a)
                if app is None:
                    continue
                for w in range(app.childCount):
                    window = app.getChildAtIndex(w)
                    if window is not None and window.name in WINDOWS:
                        found[window.name] = window
            time.sleep(0.2)
        faults = []
        for title in sorted(WINDOWS):
            window = found.get(title)
            if window is None:
                faults.append("%s: not in the tree" % title)
                continue
            if window.getRole() != pyatspi.ROLE_DIALOG:
                faults.append("%s: role %s, not dialog" % (title, window.getRoleName()))
            walk(window, title, faults)
        faults += announcements(probe)
        for fault in faults:
            print(fault)
        print("windows=%d faults=%d" % (len(found), len(faults)))
        return 1 if faults else 0
    finally:
        probe.terminate()
        probe.wait()


if __name__ == "__main__":
    sys.exit(main())
