// Opcodes of abcrun: the index of each name in the one instruction list, so
// that `case OP("addI"):` names an instruction by its ABC spelling and a
// misspelt name does not compile.  A few opcodes of its own follow the list.
#pragma once

#include "abc/reader/instruction_list.h"

#include <cstdint>
#include <string_view>

namespace abcrun {

#define INSTRUCTION(name, pattern, routine) name,
inline constexpr std::string_view instruction_names[] = {INSTRUCTION_LIST};
#undef INSTRUCTION
inline constexpr int LISTED_OPCODES = sizeof instruction_names / sizeof instruction_names[0];

consteval uint16_t OP(std::string_view name)
{
	for (int i = 0; i < LISTED_OPCODES; ++i)
		if (instruction_names[i] == name)
			return static_cast<uint16_t>(i);
	throw "not an ABC instruction";
}

// The run-time routine of a label (instruction.native says which).
constexpr uint16_t OP_NATIVE = LISTED_OPCODES;
// After jsr_eval n with n > 0: the copy of the node is dropped on return.
constexpr uint16_t OP_POP_EVALUATED_COPY = LISTED_OPCODES + 1;
// The second half of jmp_eval_upd: the evaluated node (top) is copied into
// the node below it, which becomes the result (jmp_eval_upd, jmp_ap_upd).
constexpr uint16_t OP_COPY_INTO_BELOW = LISTED_OPCODES + 2;
// Falling off the end of the program.
constexpr uint16_t OP_END = LISTED_OPCODES + 3;
// Returning into a native routine: the interpreter loop returns.
constexpr uint16_t OP_RETURN_TO_NATIVE = LISTED_OPCODES + 4;

} // namespace abcrun
