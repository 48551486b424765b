#!/usr/bin/python3
"""gaugehost's rooms are floors: a file includes files of its own room and of the rooms below
it, never of one above, so that each room builds and is understood without the ones above it
(read/ natively for the fuzzer, the formats without the host that drives gauges).

    include_floors.py HOST_DIR ROOM...    the rooms lowest first, as host/CMakeLists.txt lists them

Every .h and .cpp of HOST_DIR is held to three rules, and each breach is one line:
  - it lies in a room;
  - each #include "..." names a file that is there: a bare name one beside it, ROOM/... one of
    its own room or a lower one, framework/... or resources/... one outside the host, below
    every room;
  - no unit (a header and the .cpp of the same name) includes a unit that includes it back,
    directly or through others.
Exit status 0 when none is broken, 1 when any is.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
BELOW_THE_HOST = ("framework", "resources")


def sources(host):
    """Every .h and .cpp under host, as paths relative to it with '/'."""
    for folder, _, names in os.walk(host):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), host).replace(os.sep, "/")


def includes(host, path):
    """(line number, included name) for each #include "..." of the file."""
    with open(os.path.join(host, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def unit(path):
    return path.rsplit(".", 1)[0]


def find_cycle(edges):
    """A list of units that include one another round in a loop, or None."""
    state = {}  # unit: 1 on the walk now, 2 done
    walk = []

    def visit(u):
        state[u] = 1
        walk.append(u)
        for v in sorted(edges.get(u, ())):
            if state.get(v) == 1:
                return walk[walk.index(v):] + [v]
            if v not in state:
                found = visit(v)
                if found:
                    return found
        walk.pop()
        state[u] = 2
        return None

    for u in sorted(edges):
        if u not in state:
            found = visit(u)
            if found:
                return found
    return None


def breaches(host, rooms):
    """Each breach of the rules, as a line naming the file and the include."""
    floor = {room: i for i, room in enumerate(rooms)}
    root = os.path.dirname(os.path.abspath(host))
    out = []
    edges = {}
    for path in sources(host):
        room = path.split("/")[0] if "/" in path else None
        if room not in floor:
            out.append(f"host/{path}: lies in no room ({', '.join(rooms)})")
            continue
        for number, name in includes(host, path):
            where = f"host/{path}:{number}: includes \"{name}\""
            if "/" not in name:
                target = f"{room}/{name}"
                if not os.path.isfile(os.path.join(host, target)):
                    out.append(f"{where}, which is not beside it in {room}/: name it by its room")
                    continue
            else:
                first = name.split("/")[0]
                if first in BELOW_THE_HOST:
                    if not os.path.isfile(os.path.join(root, name)):
                        out.append(f"{where}, which is not there")
                    continue
                if first not in floor:
                    out.append(f"{where}, which is in no room")
                    continue
                if not os.path.isfile(os.path.join(host, name)):
                    out.append(f"{where}, which is not there")
                    continue
                if floor[first] > floor[room]:
                    out.append(f"{where}: {first}/ is above {room}/")
                    continue
                target = name
            if unit(target) != unit(path):
                edges.setdefault(unit(path), set()).add(unit(target))
    cycle = find_cycle(edges)
    if cycle:
        out.append("host: units include one another in a loop: " + " -> ".join(cycle))
    return out


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = breaches(argv[1], argv[2:])
    for line in found:
        print(line)
    if not found:
        print(f"include floors: every file of {argv[1]} keeps to its room's floor ({' < '.join(argv[2:])}), no loops")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
