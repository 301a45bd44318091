#!/bin/sh
# Reads the dynamic loader's binding trace of one program run (the files
# LD_DEBUG=bindings LD_DEBUG_OUTPUT=PREFIX wrote) and prints either
#   count PREFIX PROGRAM   "N LIBRARY" per library, most bindings first
#   map PREFIX PROGRAM     "SYMBOL LIBRARY" per bound symbol, sorted
#   objects PREFIX PROGRAM every object that binds or is bound to, sorted
#   displaced PREFIX PROGRAM OTHER
#                          the libraries that bound a symbol under PREFIX
#                          which the run traced under OTHER binds elsewhere
# PROGRAM, the traced program's path, is printed as "PROGRAM".
set -eu
mode=$1 prefix=$2 program=$3

# "FILE LIBRARY SYMBOL" per binding of the run traced under $1, from lines as
#   1234:	binding file /lib/a.so [0] to /lib/b.so [0]: normal symbol `name' [V]
bindings() {
  cat "$1".* | awk '$2 == "binding" && $3 == "file" && $6 == "to" && $9 == "normal" && $10 == "symbol" {
    symbol = $11; sub(/^`/, "", symbol); sub(/'"'"'$/, "", symbol); print $4, $7, symbol }'
}

map() {
  bindings "$1" | awk -v program="$program" '{ print $3, ($2 == program ? "PROGRAM" : $2) }' | sort -u
}

case $mode in
  count)
    bindings "$prefix" | awk -v program="$program" '$2 != program { print $2 }' |
      sort | uniq -c | sort -rn ;;
  map) map "$prefix" ;;
  objects) bindings "$prefix" | awk '{ print $1; print $2 }' | sort -u ;;
  displaced)
    other=$(mktemp)
    trap 'rm -f "$other"' EXIT
    map "$4" >"$other"
    map "$prefix" | awk 'NR == FNR { kept[$0] = 1; next } !($0 in kept) { print $2 }' "$other" - | sort -u ;;
  *) echo "usage: $0 count|map|objects|displaced PREFIX PROGRAM [OTHER]" >&2; exit 2 ;;
esac
