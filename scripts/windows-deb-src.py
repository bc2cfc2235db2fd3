#!/usr/bin/env python3
"""Prints apt source entries (deb-src) for the machine's Debian binary entries: the same mirrors,
suites, components and keys, so that `apt-get source` reaches what `apt-get install` does.
Reads one-line lists (sources.list) and deb822 files (*.sources) named on the command line."""
import re
import sys


def stanzas(text):
    block = []
    for line in text.splitlines():
        if line.strip().startswith("#"):
            continue
        if not line.strip():
            if block:
                yield block
            block = []
            continue
        block.append(line)
    if block:
        yield block


def fields(block):
    out, key = {}, None
    for line in block:
        if line[:1] in " \t" and key:
            out[key] += "\n" + line
            continue
        key, _, value = line.partition(":")
        key = key.strip()
        out[key] = value.strip()
    return out


def is_debian(entry):
    return "debian-archive-keyring" in entry.get("Signed-By", "") or "/debian" in entry.get("URIs", "")


printed = set()
for path in sys.argv[1:]:
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        continue
    if path.endswith(".sources"):
        for block in stanzas(text):
            entry = fields(block)
            if "deb" not in entry.get("Types", "").split() or entry.get("Enabled", "yes") == "no" or not is_debian(entry):
                continue
            entry["Types"] = "deb-src"
            key = (entry.get("URIs"), entry.get("Suites"))
            if key in printed:
                continue
            printed.add(key)
            print("\n".join(f"{k}: {v}" for k, v in entry.items()) + "\n")
    else:
        for line in text.splitlines():
            m = re.match(r"\s*deb\s+(?:\[([^]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)", line)
            if not m:
                continue
            options = dict(o.split("=", 1) for o in (m.group(1) or "").split() if "=" in o)
            entry = {"Types": "deb-src", "URIs": m.group(2), "Suites": m.group(3), "Components": m.group(4)}
            if "signed-by" in options:
                entry["Signed-By"] = options["signed-by"]
            if is_debian(entry) and (entry["URIs"], entry["Suites"]) not in printed:
                printed.add((entry["URIs"], entry["Suites"]))
                print("\n".join(f"{k}: {v}" for k, v in entry.items()) + "\n")
