#!/usr/bin/env python3
"""Gives a deliverable's settings file the keys that let it find its font and driver files
wherever it is started from: FontName=+/cours16.fnt and GrPath=+ in section [KesmInfo] ("+" is
the program's directory). Keys already there are the user's and stay as they are; the file is
written only when a key is added.

Usage: settings-defaults.py PROGRAM.ini

The program reads a value of at most 60 characters with "+" expanded, so a directory whose name
is too long for that gets no key: the program then finds its files in its current directory.
"""
import os
import sys

SECTION = b"[KesmInfo]"
HELD = 22  # lines of a section the program reads
LIMIT = 60  # characters of a value after the "+" expansion
KEYS = [(b"FontName", b"+/cours16.fnt"), (b"GrPath", b"+")]


def expanded_length(directory, value):
    return len(directory.encode("utf-8")) + len(value) - 1


def fits(directory):
    return all(expanded_length(directory, v) <= LIMIT for _, v in KEYS)


def add_defaults(text, directory):
    """The file's new text, or None when it keeps its own. text: its bytes (None: no file)."""
    if not fits(directory):
        return None
    lines = text.split(b"\n") if text else []
    if lines and lines[-1] == b"":
        lines.pop()
    lines = [line[:-1] if line.endswith(b"\r") else line for line in lines]
    bom = b"\xef\xbb\xbf"
    header = next((i for i, line in enumerate(lines) if line.removeprefix(bom if i == 0 else b"") == SECTION), None)
    if header is None:
        lines += ([b""] if lines and lines[-1] else []) + [SECTION]
        header = len(lines) - 1
        end = len(lines)
    else:
        end = next((i for i in range(header + 1, len(lines)) if lines[i].startswith(b"[")), len(lines))
    held = lines[header + 1:min(end, header + 1 + HELD)]
    missing = [k + b"=" + v for k, v in KEYS if not any(line.startswith(k + b"=") for line in held)]
    if not missing:
        return None
    lines[header + 1:header + 1] = missing
    if header + 1 + len(missing) == len(lines):
        lines.append(b"")  # a section ends with an empty line
    return b"".join(line + b"\r\n" for line in lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    directory = os.path.dirname(os.path.abspath(path))
    if not fits(directory):
        print(f"settings-defaults: {directory} is too long a name for the '+' of the settings "
              f"({LIMIT} characters): start the programs there to find their font and driver files",
              file=sys.stderr)
    try:
        with open(path, "rb") as f:
            text = f.read()
    except FileNotFoundError:
        text = None
    new = add_defaults(text, directory)
    if new is not None:
        tmp = path + ".new"
        with open(tmp, "wb") as f:
            f.write(new)
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
