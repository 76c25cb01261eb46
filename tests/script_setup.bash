# Sourced first by the test scripts that are called as SCRIPT BUILD SOURCE:
# $build and $source_dir become full paths, the tool settings of
# scripts/env.sh apply, the script works in a fresh directory $work that is
# removed when it ends, and fail reports a fault and counts it in $failures.
# A script whose files are too large for /tmp sets work_in_build first: its
# work directory is then made in the build directory.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/scripts/env.sh"
if [ -n "${work_in_build:-}" ]; then
	work=$(mktemp -d "$build/$(basename "$0" .sh).XXXXXX")
else
	work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
