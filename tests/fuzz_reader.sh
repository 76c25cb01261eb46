#!/bin/bash
# The ABC reader under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, for a bounded time (FUZZ_SECONDS, default 60).
exec bash "$2/tests/fuzz/run_fuzz.sh" "${FUZZ_SECONDS:-60}"
