#!/usr/bin/python3
"""Reads the program's accessibility tree as a screen reader does (AT-SPI), on every screen,
and fails on an interactive node without a name or with the invisible state text as its name.

    atspi_names.py APP_DIR LIST_FILE

Run under dbus-run-session and an X server (xvfb-run). The program runs in a throw-away copy
of APP_DIR (links, with the program and the files it writes copied), driven through the
accessibility interface itself: buttons by their action, texts by their editable text.
LIST_FILE receives the names per screen."""

import os
import shutil
import subprocess
import tempfile
import sys
import time

import pyatspi

INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_LIST_ITEM,
    pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_LINK,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_PASSWORD_TEXT,
}
# What a row button carries for the pointer feedback, never for a listener.
STATE_TEXTS = {"s", "ss"}

app_dir, list_file = os.path.abspath(sys.argv[1]), sys.argv[2]
COPIED = {"Slikwijzer", "Catalogus_outline.xlsx", "Invul_tabel_bdvariabelen_V9.xlsx",
          "settings.ini"}


def throw_away_copy(into):
    for root, _, files in os.walk(app_dir):
        rel = os.path.relpath(root, app_dir)
        os.makedirs(os.path.join(into, rel), exist_ok=True)
        for f in files:
            source = os.path.join(root, f)
            target = os.path.join(into, rel, f)
            if rel == "." and f in COPIED:
                shutil.copy2(source, target)
            else:
                os.symlink(source, target)
    return into

failures = []
listing = []


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, depth=0):
    if node is None or not showing(node):
        return
    yield node, depth
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def find_app(timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name and app.name.lower() == "slikwijzer":
                return app
        time.sleep(0.5)
    sys.exit("the program never appeared on the accessibility bus")


def nodes(app):
    for w in range(app.childCount):
        yield from walk(app.getChildAtIndex(w))


def check(app, screen):
    listing.append("== " + screen)
    seen = 0
    for node, depth in nodes(app):
        role = node.getRole()
        name = (node.name or "").strip()
        description = (node.description or "").strip()
        if role in INTERACTIVE or role in (pyatspi.ROLE_IMAGE, pyatspi.ROLE_PROGRESS_BAR,
                                           pyatspi.ROLE_DIALOG, pyatspi.ROLE_LABEL):
            line = "  " * depth + node.getRoleName() + ": " + (name or "(geen naam)")
            if description:
                line += " — " + description
            listing.append(line)
        if role in INTERACTIVE:
            seen += 1
            if not name:
                failures.append(f"{screen}: {node.getRoleName()} without a name")
            elif name in STATE_TEXTS:
                failures.append(f"{screen}: {node.getRoleName()} named by its state text {name!r}")
    if seen == 0:
        failures.append(f"{screen}: no interactive node at all (the tree was not read)")


def find(app, name, role=None, starts=False):
    for node, _ in nodes(app):
        n = node.name or ""
        if (n.startswith(name) if starts else n == name) and (role is None or node.getRole() == role):
            return node
    return None


def wait_for(app, name, role=None, starts=False, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        node = find(app, name, role, starts)
        if node is not None:
            return node
        time.sleep(0.3)
    raise SystemExit(f"no node {name!r} appeared; failures so far: {failures}")


def press(app, name, starts=False):
    node = wait_for(app, name, pyatspi.ROLE_PUSH_BUTTON, starts)
    node.queryAction().doAction(0)
    time.sleep(0.6)


def press_ending(app, end):
    for node, _ in nodes(app):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and (node.name or "").endswith(end):
            name = node.name
            node.queryAction().doAction(0)
            time.sleep(0.6)
            return name
    raise SystemExit(f"no button ending in {end!r}")


def type_into(app, name, text):
    node = wait_for(app, name, None)
    node.queryEditableText().setTextContents(text)
    time.sleep(0.2)


def main(program_dir):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               HOME=program_dir, XDG_CONFIG_HOME=os.path.join(program_dir, ".config"),
               XDG_DATA_HOME=os.path.join(program_dir, ".local"))
    program = subprocess.Popen(["./Slikwijzer"], cwd=program_dir, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        app = find_app()
        wait_for(app, "Start Toets", pyatspi.ROLE_PUSH_BUTTON, timeout=60)
        time.sleep(3)
        check(app, "Start")
        press(app, "Menu")
        check(app, "Start, menu open")
        press(app, "Hoofdmenu")
        press(app, "Start Toets")
        type_into(app, "Hoeveelheid vrijkomende baggerspecie in m3", "10000")
        type_into(app, "Transportafstand naar de dichtstbijzijnde stort in km", "20")
        type_into(app, "Transportafstand naar het dichtstbijzijnde doorgangsdepot in km", "15")
        check(app, "Vragenlijst 1")
        press(app, "Volgende")
        check(app, "Vragenlijst 2")
        for row, chosen in (("Toepassen op landbodem", "Klasse industrie"),
                            ("Toepassen op waterbodem", "Klasse B"),
                            ("Verspreiden op aangrenzend perceel",
                             "Verspreidbaar over aangrenzend perceel")):
            press(app, row + ":", starts=True)
            if row == "Toepassen op landbodem":
                check(app, "Vragenlijst 2, klassenlijst open")
            press(app, chosen)
        press(app, "Volgende")
        type_into(app, "Zand fractie in %", "60")
        type_into(app, "Silt fractie in %", "30")
        type_into(app, "Organische fractie in %", "5")
        check(app, "Vragenlijst 3")
        press(app, "Berekenen")
        wait_for(app, "Deelscores ", pyatspi.ROLE_IMAGE, starts=True, timeout=90)
        time.sleep(2)
        check(app, "Resultaat")
        row = press_ending(app, ": keten bekijken en aanpassen")
        check(app, "Resultaat, ketenbewerker van " + row.split(":")[0])
        # The catalogue window, opened at a step and finished with "Klaar".
        press(app, "Catalogus openen bij ", starts=True)
        wait_for(app, "Klaar", pyatspi.ROLE_PUSH_BUTTON, timeout=60)
        time.sleep(2)
        check(app, "Catalogusvenster")
        press(app, "Klaar")
        time.sleep(3)
        for title in ("WEIGEREN",):
            node = find(app, title, pyatspi.ROLE_PUSH_BUTTON)
            if node is not None:
                check(app, "Resultaat, toestemming gevraagd")
                node.queryAction().doAction(0)
                time.sleep(1.5)
        press(app, "Wegophoging:", starts=True)
        check(app, "Resultaat, Wegophoging niet gescoord")
        press(app, "Disclaimer en hulp")
        check(app, "Disclaimer")
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        with open(list_file, "w", encoding="utf-8") as out:
            out.write("\n".join(listing) + "\n")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"every interactive node has a name ({len(listing)} lines in {list_file})")


with tempfile.TemporaryDirectory(prefix="slik-atspi-") as work:
    main(throw_away_copy(work))
