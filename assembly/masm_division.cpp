// The division sequences (object/division_sequences.cpp) as text.  The
// local labels of a sequence become internal labels, numbered when first
// met.
#include "assembly/masm_internal.h"

#include <cinttypes>

#include "driver/errors.h"
#include "graph/instructions.h"
#include "object/encoder.h"

// Prints one division or remainder instruction as assembly text. build_division_sequence turns the
// instruction into a list of steps, and each step becomes one line: a mnemonic looked up by its
// operation, then its operands as format_operand renders them. The labels array is shared by both
// routines for one sequence and gives a jump and its target the same internal number, whichever is
// printed first.
static const division_routine_names writer_routine_names = {
	"w_as_div_instruction", "w_as_rem_instruction", "w_as_div_rem_i_instruction",
	"w_as_div_ui_instruction", "w_as_rem_ui_instruction", "w_as_floordiv_instruction",
	"w_as_floormod_instruction", "w_as_mulud_instruction", "w_as_divdu_instruction",
};

// Indexed by x86_operation.
static const char *const mnemonics[] = {
#define X86_OPERATION(name, mnemonic, opcode, extension) mnemonic,
#include "object/x86_operations.h"
#undef X86_OPERATION
};
// The lookup has no range check, so a table shorter than the enumeration would be read past its
// end.
static_assert(sizeof mnemonics / sizeof mnemonics[0] == X86_OPERATIONS);

// Room for "qword ptr " before a memory operand.
constexpr int OPERAND_SIZE = MASM_OPERAND_SIZE + 16;

static void format_operand(char *text, const x86_sequence &s, const x86_step &step, const x86_operand &o,
                           int32_t *labels)
{
	switch (o.kind) {
	case X86_REGISTER:
		std::snprintf(text, OPERAND_SIZE, "%s", register_name_64(o.reg));
		return;
	case X86_DIVISOR:
		std::snprintf(text, OPERAND_SIZE, "qword ptr ");
		// "qword ptr " is 10 characters, so the memory operand starts on its terminating null; the
		// 16 extra bytes of OPERAND_SIZE cover the prefix.
		format_memory(text + 10, *s.divisor, s.rename_from, s.rename_to, s.rename_count);
		return;
	case X86_BASE_INDEX:
		std::snprintf(text, OPERAND_SIZE, "[%s+%s]", register_name_64(o.reg), register_name_64(o.index));
		return;
	// Shift counts keep their low six bits, as in a 64-bit shift: 65 prints as 1.
	case X86_IMMEDIATE:
		// The multipliers and wide masks of movabs lie beyond 32 bits,
		// where the assembler picks the same 8-byte form for a plain mov.
		if (step.operation == X86_MOVABS)
			std::snprintf(text, OPERAND_SIZE, "%" PRIu64, uint64_t(o.value));
		else if (step.operation == X86_SAR || step.operation == X86_SHR || step.operation == X86_SHL)
			std::snprintf(text, OPERAND_SIZE, "%d", int(o.value & 63));
		else
			format_immediate(text, o.value);
		return;
	case X86_LOCAL_LABEL:
		// A forward jump draws the number here, and the later X86_LABEL step finds it in the slot.
		if (labels[o.value] < 0)
			labels[o.value] = new_internal_label();
		std::snprintf(text, OPERAND_SIZE, "i_%d", labels[o.value]);
		return;
	}
	internal_error("w_as_division_step");
}

void w_as_division_instruction(const instruction *i)
{
	x86_sequence s;
	build_division_sequence(i, writer_routine_names, s);
	int32_t labels[MAX_X86_STEPS];
	// -1 marks a label that has no number yet.
	for (int k = 0; k < s.label_count; ++k)
		labels[k] = -1;
	for (int k = 0; k < s.count; ++k) {
		const x86_step &step = s.steps[k];
		if (step.operation == X86_LABEL) {
			const x86_operand &l = step.operands[0];
			if (labels[l.value] < 0)
				labels[l.value] = new_internal_label();
			w_as_internal_label_definition(labels[l.value]);
			continue;
		}
		w_as_printf("\t%s", mnemonics[step.operation]);
		for (int n = 0; n < step.operand_count; ++n) {
			char text[OPERAND_SIZE];
			format_operand(text, s, step, step.operands[n], labels);
			w_as_printf("%c%s", n == 0 ? '\t' : ',', text);
		}
		w_as_printf("\n");
	}
}
