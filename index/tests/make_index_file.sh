#!/bin/sh
# Puts a hand-built stored index (commented hex) behind the header of an
# unsealed object-tree file: the magic "VeltraHS" and its NUL, file version
# 1, content version 1.
# Usage: make_index_file.sh INDEX.hex OUT.hs
set -eu
{
  printf 'VeltraHS\000\001\000\000\000\001\000'
  perl -ne 's/#.*//; print pack("H*", join("", split))' "$1"
} > "$2.part"
mv "$2.part" "$2"
