#!/bin/sh
# Reads the dynamic loader's binding trace of one program run (the files
# LD_DEBUG=bindings LD_DEBUG_OUTPUT=PREFIX wrote) and prints either
#   count PREFIX PROGRAM   "N LIBRARY" per library, most bindings first
#   map PREFIX PROGRAM     "SYMBOL LIBRARY" per bound symbol, sorted
# PROGRAM, the traced program's path, is printed as "PROGRAM".
set -eu
mode=$1 prefix=$2 program=$3
trace() { cat "$prefix".*; }
case $mode in
  count)
    trace | sed -n 's/.* to \(.*\) \[[0-9]*\]: normal symbol.*/\1/p' |
      grep -vxF "$program" | sort | uniq -c | sort -rn ;;
  map)
    trace | sed -n "s/.* to \(.*\) \[[0-9]*\]: normal symbol \`\([^']*\)'.*/\2 \1/p" |
      awk -v program="$program" '$2 == program { $2 = "PROGRAM" } { print }' | sort -u ;;
  *) echo "usage: $0 count|map PREFIX PROGRAM" >&2; exit 2 ;;
esac
