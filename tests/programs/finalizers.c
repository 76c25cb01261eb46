/* C side of finalizers.abc: the finalizer function appends its data word
   as a decimal digit to a log that the program prints. */
#include <stdint.h>

static int64_t log_digits;

static void record_finalized(int64_t data) { log_digits = log_digits * 10 + data; }

int64_t finalizer_function(void) { return (int64_t)(uintptr_t)record_finalized; }

int64_t finalized(void) { return log_digits; }
