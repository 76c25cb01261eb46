#!/bin/bash
# A long differential campaign over random ABC programs:
#   scripts/random_campaign.sh BUILD N [FIRST_SEED [KEEP_DIR [ABCRUN]]]
# runs N seeds two at a time (the machine has two cores and wine does not
# like more), keeps every mismatching program with its reduced form in
# KEEP_DIR (default random_failures) and ends with the summary line
# "N programs, M mismatches".  ABCRUN defaults to BUILD/abcrun; without it
# the generator's own model of the programs is the reference.
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
count=${2:?number of seeds}
first=${3:-1}
keep=${4:-random_failures}
abcrun=${5:-$build/abcrun}
. "$here/env.sh"
exec python3 "$here/../tests/differential.py" --build "$build" --abcrun "$abcrun" \
	--first "$first" --count "$count" --jobs 2 --keep "$keep" --reduce --quiet
