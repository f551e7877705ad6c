#!/usr/bin/python3
"""A minimal screen-reader client for the end-to-end tests: finds an object of the running
recorder by its accessible name over AT-SPI and presses it, reads its states, or prints the tree.

Usage: atspi_client.py press NAME [ACTION] | states NAME | text NAME | value NAME | role ROLE | dump
("press" does the Press action unless another is named; "value" prints the minimum, current and
maximum value and the step, as the value interface gives them; "role" prints the names of the
showing objects with that role, one a line.)
Exit status: 0 done, 1 no such object, 2 the application is not on the accessibility bus."""

import sys

import pyatspi

APPLICATION = "CorvellaRecord"


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APPLICATION:
            return app
    return None


def find(node, name):
    if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
        return node
    for child in node:
        if child is not None:
            found = find(child, name)
            if found is not None:
                return found
    return None


def names_with_role(node, role):
    if node.getRoleName() == role and node.getState().contains(pyatspi.STATE_SHOWING):
        yield node.name
    for child in node:
        if child is not None:
            yield from names_with_role(child, role)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return None, []
    return action, [action.getName(i) for i in range(action.nActions)]


def dump(node, depth=0):
    _, names = actions(node)
    states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
    print("  " * depth + f"{node.getRoleName()} {node.name!r} {node.description!r} {names} {states}")
    for child in node:
        if child is not None:
            dump(child, depth + 1)


def main():
    command = sys.argv[1]
    app = application()
    if app is None:
        return 2
    if command == "dump":
        dump(app)
        return 0
    if command == "role":
        for name in names_with_role(app, sys.argv[2]):
            print(name)
        return 0
    node = find(app, sys.argv[2])
    if node is None:
        return 1
    if command == "press":
        action, names = actions(node)
        wanted = sys.argv[3] if len(sys.argv) > 3 else "Press"
        if wanted not in names:
            return 1
        action.doAction(names.index(wanted))
    elif command == "states":
        print(" ".join(pyatspi.stateToString(s) for s in node.getState().getStates()))
    elif command == "text":
        print(node.description)
    elif command == "value":
        try:
            value = node.queryValue()
        except NotImplementedError:
            return 1
        print(value.minimumValue, value.currentValue, value.maximumValue, value.minimumIncrement)
    return 0


if __name__ == "__main__":
    sys.exit(main())
