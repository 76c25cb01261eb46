#!/bin/bash
# Random valid ABC programs (tests/valid_abc_fuzz.py) must translate under
# every option set without an internal error, a signal, a timeout or an
# error message; a few of them also go through the MASM comparison (the
# object disassembles completely and the text assembles to the same code).
# The seeds are fixed.  A longer campaign, with failing programs reduced
# and kept:
#   tests/valid_abc_fuzz.py build/torvel FIRST_SEED COUNT KEEP_DIR
#   tests/valid_abc_fuzz.py --deep build/torvel FIRST_SEED COUNT KEEP_DIR
build=$1
source_dir=$2
status=0
python3 "$source_dir/tests/valid_abc_fuzz.py" "$build/torvel" 1 400 || status=1
python3 "$source_dir/tests/valid_abc_fuzz.py" --deep "$build/torvel" 1 6 || status=1
exit $status
