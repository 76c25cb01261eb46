// The directives that only change labels: .export, .impdesc and
// .newlocallabel.  They emit nothing; the writers read the flags at the end.
#include "abc/translation/labels.h"
#include "abc/translation/translate.h"

void translate_export(const char *name)
{
	enter_label(name, LABEL_EXPORTED);
}

// A descriptor of another module: its address is taken from data.
void translate_impdesc(const char *name)
{
	enter_label(name, LABEL_IMPORTED | LABEL_DATA);
}

void translate_newlocallabel(const char *name)
{
	replace_label(name);
}
