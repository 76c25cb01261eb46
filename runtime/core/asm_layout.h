// Assembly view of abi/layout.def: every field and constant becomes an
// absolute symbol, e.g. tb_saved_heap_pointer, setting_runtime_flags, and
// every register role a name of its machine register (the assembler takes a
// symbol set to a register as that register): a_stack_pointer is rsi,
// heap_pointer rdi, free_words r15, thread_block r9, b_stack_pointer rsp.
// The .S files name a register by its role wherever it carries that role
// of generated code's convention, and by its own name where it is scratch
// or a Win64 argument or callee-saved register.
#define REGISTER(role, abstract, x86, number) .set role, x86
#define THREAD_FIELD(name, offset) .set tb_##name, offset
#define SETTING(name, offset) .set setting_##name, offset
#define FRAME_FIELD(name, offset) .set frame_##name, offset
#define CONSTANT(name, value) .set name, value
#include "abi/layout.def"
