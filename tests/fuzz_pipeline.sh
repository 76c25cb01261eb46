#!/bin/bash
# The whole of torvel (read, translate, list, object file, MASM text) under
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, for a
# bounded time (FUZZ_SECONDS, default 60).
exec bash "$2/tests/fuzz/run_pipeline_fuzz.sh" "${FUZZ_SECONDS:-60}"
