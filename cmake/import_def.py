#!/usr/bin/env python3
"""Writes a module-definition file for llvm-dlltool from one of Wine's i386
import libraries: the functions and data that a Windows DLL exports.

usage: import_def.py WINE_IMPORT_LIBRARY.a DLL_NAME OUTPUT.def [EXTRA_NAME ...]

Wine's import libraries are GNU-style, one import descriptor per symbol and no
safe-exception-handler marks, which lld-link refuses for 32-bit x86; the
definition file lets llvm-dlltool write a short-import library instead. The
names keep their stdcall decoration (_LoadStringA@16 becomes LoadStringA@16).
EXTRA_NAME adds exports that the Wine library leaves out.
"""
import os
import subprocess
import sys

library, dll, output = sys.argv[1], sys.argv[2], sys.argv[3]
extra = sys.argv[4:]

symbols = subprocess.run([os.environ.get('LLVM_NM', 'llvm-nm'), library], capture_output=True, text=True, check=True).stdout
code, imports = set(), []
for line in symbols.splitlines():
    fields = line.split()
    if len(fields) != 3:
        continue
    kind, name = fields[1], fields[2]
    if kind == 'T':
        code.add(name)
    elif kind == 'I' and name.startswith('__imp_'):
        imports.append(name[len('__imp_'):])

entries = {}
for symbol in imports:
    name = symbol[1:] if symbol.startswith('_') else symbol
    entries[name] = name if symbol in code else name + ' DATA'
for name in extra:
    entries.setdefault(name, name)

with open(output, 'w') as out:
    out.write('LIBRARY %s\nEXPORTS\n' % dll)
    for name in sorted(entries):
        out.write(entries[name] + '\n')
