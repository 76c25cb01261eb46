// Stand-ins until the label table exists: labels are accepted and dropped.
#include "abc/translation/translate.h"

void define_code_label(const char *name) {}

void define_implab(const char *label, const char *entry_label) {}
