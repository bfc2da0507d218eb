#!/usr/bin/env python3
"""Checks every #include of every library source and header against the
library graph of cmake/QelLayers.cmake.

The build writes the graph and the files of each library to qel_layers.txt:
    lib <library> <direct dependencies...>
    file <library> <path relative to the source root>
An include of a header of the same library, or of a library that the
includer's library links (directly or through its dependencies), is allowed;
anything else (an upward or sideways include, or a header that belongs to no
library) is reported, and the check fails.

usage: check_layers.py <source root> <qel_layers.txt>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main(root, table):
    deps, owner = {}, {}
    with open(table) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == 'lib':
                deps[parts[1]] = parts[2:]
            elif parts[0] == 'file':
                owner[parts[2]] = parts[1]

    closure = {}

    def reach(lib):
        if lib not in closure:
            seen = set()
            todo = list(deps.get(lib, []))
            while todo:
                d = todo.pop()
                if d not in seen:
                    seen.add(d)
                    todo.extend(deps.get(d, []))
            closure[lib] = seen
        return closure[lib]

    errors = []
    for rel, lib in sorted(owner.items()):
        path = os.path.join(root, rel)
        with open(path, errors='replace') as f:
            for num, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1)
                here = os.path.normpath(os.path.join(os.path.dirname(rel), name))
                target = None
                if here in owner:
                    target = here
                elif os.path.normpath(name) in owner:
                    target = os.path.normpath(name)
                if target is None:
                    if os.path.exists(os.path.join(root, here)) or \
                            os.path.exists(os.path.join(root, name)):
                        errors.append(f'{rel}:{num}: "{name}" belongs to no library')
                    # else: a generated file of the build (qelbuild.h, tables)
                    continue
                tlib = owner[target]
                if tlib != lib and tlib not in reach(lib):
                    errors.append(f'{rel}:{num}: {lib} includes "{name}" of {tlib}, '
                                  f'which it does not link')
    for e in errors:
        print(e)
    print(f'{len(owner)} files checked, {len(errors)} bad includes')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
