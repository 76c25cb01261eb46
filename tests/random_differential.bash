#!/bin/bash
# Random programs of tests/random_abc.py translated, linked and run under
# wine with random options, compared with a reference:
#   random_differential.bash BUILD SOURCE model|abcrun [FIRST COUNT]
# "model" compares with the generator's own model of each program,
# "abcrun" with the reference interpreter (skipped, status 77, when it has
# not been built).  Mismatching programs are kept in BUILD/random_failures.
# Seeds of tests/random_found/known_seeds show faults that are reported
# there and not fixed yet: they do not fail the test (the campaign script,
# scripts/random_campaign.sh, counts them as mismatches).
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
reference=$3
first=${4:-1}
count=${5:-150}
. "$source_dir/scripts/env.sh"
abcrun=
if [ "$reference" = abcrun ]; then
	abcrun=$build/abcrun
	[ -x "$abcrun" ] || { echo "abcrun is not built: skipped"; exit 77; }
	first=$((first + 100000))
fi
exec python3 "$source_dir/tests/differential.py" --build "$build" ${abcrun:+--abcrun "$abcrun"} \
	--first "$first" --count "$count" --jobs 2 --keep "$build/random_failures/$reference" --quiet \
	--known "$source_dir/tests/random_found/known_seeds"
