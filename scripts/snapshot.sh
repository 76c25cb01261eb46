#!/bin/bash
# Translates every ABC file of the repository, and every one its test
# generators write, with several option sets and keeps the object file, the
# MASM text and the listing of each, so that a change meant to keep the
# output can be checked byte for byte:
#   scripts/snapshot.sh build /tmp/before   ... change ...
#   scripts/snapshot.sh build /tmp/after; diff -r /tmp/before /tmp/after
# A file that torvel refuses keeps its messages and exit status instead.
set -u
build=$(cd "$1" && pwd)
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"
# The generated test programs count as files of tests/programs.
bash tests/programs/generate.sh "$work/generated" || exit 1
for abc in $(git ls-files '*.abc') $(cd "$work/generated" && ls -- *.abc); do
	case $abc in
	*/*) key=$(echo "${abc%.abc}" | tr / _); cp "$abc" "$work/in.abc" ;;
	*) key=tests_programs_${abc%.abc}; cp "$work/generated/$abc" "$work/in.abc" ;;
	esac
	for set in "" "-os -ci" "-p" "-sane" "-sse64"; do
		tag=$key$(echo "$set" | tr -d ' ')
		(cd "$work" && "$build/torvel" $set -l in -s in.s >listing 2>err; echo "exit $?" >>err)
		for f in in.o in.s listing err; do
			[ -e "$work/$f" ] && mv "$work/$f" "$out/$tag.$f"
		done
	done
done
