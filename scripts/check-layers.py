#!/usr/bin/env python3
"""Checks that every include in src/ points down the floors of the house, never up or sideways.

Floors, lowest first: support, audio, capture, engine, session, platform, ui, app. A folder may
include its own floor and those below it; the platform folders (pipewire, linux, simulated) share
a floor and do not include one another.
"""
import pathlib
import re
import sys

FLOORS = ["support", "audio", "capture", "engine", "session", "platform", "ui", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(relative: pathlib.PurePosixPath) -> str:
    parts = relative.parts
    return "/".join(parts[:2]) if parts[0] == "platform" else parts[0]


def floor_of(folder: str) -> int:
    return FLOORS.index(folder.split("/")[0])


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        own = folder_of(pathlib.PurePosixPath(path.relative_to(src).as_posix()))
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            head = target.split("/")[0]
            if head not in FLOORS:
                continue  # a header beside the file or a generated one
            other = folder_of(pathlib.PurePosixPath(target))
            upward = floor_of(other) > floor_of(own)
            sideways = other != own and other.startswith("platform/") and own.startswith("platform/")
            if upward or sideways:
                faults.append(f"{path.relative_to(src.parent)}: {own} includes {target}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) against the floors {' <- '.join(FLOORS)}",
              file=sys.stderr)
        return 1
    print("check-layers: every include points down.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
