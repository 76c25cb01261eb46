#!/bin/bash
# Writes the generated end-to-end programs into DIRECTORY: every
# NAME_generate.py beside this script writes its ABC files and their
# expected output there, the header lines of its programs in them.  Their
# expected files written by hand (NAME.SET.out, ...) stay beside the
# generators.  The tests run this into the build directory
# (tests/programs there) before the programs are compiled.
#   generate.sh DIRECTORY
set -e
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
temporary=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$temporary"' EXIT
for generator in "$here"/*_generate.py; do
	(cd "$temporary" && python3 "$generator")
done
# Written beside and moved in whole, so that a failed or concurrent run
# never leaves half a program.
rm -rf "$out"
mv "$temporary" "$out"
trap - EXIT
