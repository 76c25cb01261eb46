// Assembly view of abi/layout.def: every field and constant becomes an
// absolute symbol, e.g. tb_saved_heap_pointer, setting_runtime_flags.
#define THREAD_FIELD(name, offset) .set tb_##name, offset
#define SETTING(name, offset) .set setting_##name, offset
#define FRAME_FIELD(name, offset) .set frame_##name, offset
#define CONSTANT(name, value) .set name, value
#include "abi/layout.def"
