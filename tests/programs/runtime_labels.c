/* C side of runtime_labels.abc: a string and two arrays outside the heap,
   in the forms the run-time copies into nodes (a length word before the
   characters; the element count 16 bytes before the first element). */
#include <stdint.h>

static const struct { int64_t length; char characters[8]; } c_text = {5, "hello"};
static int64_t c_ints[] = {3, 0, 10, 20, 30};
static union { int64_t count; double value; } c_reals[] = {{2}, {0}, {.value = 0.5}, {.value = 1.25}};

const void *c_string(void) { return &c_text; }
const int64_t *c_int_array(void) { return &c_ints[2]; }
const double *c_real_array(void) { return &c_reals[2].value; }
int64_t c_length(const int64_t *s) { return s[0]; }
