# Sourced by tools/dist.sh and tools/release-test.sh: the symbol file that a
# Windows module names, the PDB of its debug directory (a module that lld-link
# linked) or the file of its debug link (a module of mingw-w64).

# The PDB's file name, or nothing.
pdb_named_by() {
  llvm-readobj --coff-debug-directory "$1" | sed -n 's/^ *PDBFileName: //p'
}

# The debug file's name, or nothing.
debug_link_named_by() {
  llvm-readobj --string-dump=.gnu_debuglink "$1" 2>/dev/null | sed -n 's/^\[ *0\] //p'
}
