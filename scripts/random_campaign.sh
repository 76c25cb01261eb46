#!/bin/bash
# A long differential campaign over random ABC programs:
#   scripts/random_campaign.sh BUILD N [FIRST_SEED [KEEP_DIR [ABCRUN]]]
# runs N seeds JOBS at a time (default 2), keeps every mismatching program
# with its reduced form (REDUCE=0 keeps it unreduced) in KEEP_DIR (default
# random_failures) and ends with the summary line
# "N programs, M mismatches".  ABCRUN defaults to BUILD/abcrun; without it
# the generator's own model of the programs is the reference.
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
count=${2:?number of seeds}
first=${3:-1}
keep=${4:-random_failures}
abcrun=${5:-$build/abcrun}
. "$here/env.sh"
start_wine_server
reduce=--reduce
[ "${REDUCE:-1}" = 0 ] && reduce=
exec python3 "$here/../tests/differential.py" --build "$build" --abcrun "$abcrun" \
	--first "$first" --count "$count" --jobs "${JOBS:-2}" --keep "$keep" $reduce --quiet
