// Stack access optimisation.
//
// While a block is translated every B-stack slot is an indirect(A7) operand
// with an offset from A7 as it was at block entry, and A7 is moved once at
// the block end.  This pass lets A7 follow the accesses instead, because a
// push or pop is the shortest x86-64 encoding of a store or load of the
// word next to the top, and because nothing may be stored below the machine
// stack pointer (Windows has no red zone: an exception or a debugger may
// overwrite it at any time).
//
// t below is how far the pass has already moved A7 from its entry value
// (bytes, negative = lower).  Every rewritten offset is relative to A7 as it
// is when that instruction executes.

#include "optimise/stack_access.h"

#include "driver/errors.h"
#include "graph/instructions.h"

#include <algorithm>
#include <vector>

namespace {

// A pending adjustment is an LEA whose displacement is settled only when
// the next MOVE, a full list or the block end shows how low A7 has to go;
// the operands of the instructions after it wait for the final t.
constexpr int MAXIMUM_PENDING_OPERANDS = 32;

struct pending_adjustment {
	instruction *lea;            // null when none is pending
	int32_t t_when_inserted;
	int operand_count;
	parameter *operands[MAXIMUM_PENDING_OPERANDS];
};

bool is_b_stack_operand(const parameter *p)
{
	return p->mode == P_INDIRECT && p->data.reg == REGISTER_A7;
}

// The opcodes allowed more than two parameters; their further parameters
// are registers and immediates, but all are examined so that no B-stack
// operand can escape the rewriting.
bool multi_parameter_opcode(opcode op)
{
	switch (op) {
	case MOD: case ASR_S: case LSL_S: case LSR_S: case ROL_S: case ROR_S:
	case DIVI: case REMI: case REMU: case REMUI: case FLOORDIV: case FLOORMOD:
	case DIVDU: case DIVUI:
		return true;
	default:
		return false;
	}
}

// low_marks[n]: the lowest B-stack offset that an instruction after the
// n-th refers to, or the final displacement when that is lower.  A pop of
// the top word is safe only when nothing later reaches down to it.
std::vector<int32_t> compute_maximum_b_stack_offsets(int32_t b_displacement)
{
	std::vector<int32_t> low_marks;
	for (instruction *i = first_instruction; i != nullptr; i = i->next)
		low_marks.push_back(0);
	int32_t m = b_displacement;
	std::size_t n = low_marks.size();
	for (instruction *i = last_instruction; i != nullptr; i = i->previous) {
		if (i->parameter_count > 2 && !multi_parameter_opcode(i->op))
			internal_error("compute_maximum_b_stack_offsets");
		low_marks[--n] = m;
		for (int k = 0; k < i->parameter_count; ++k)
			if (is_b_stack_operand(&i->parameters[k]))
				m = std::min(m, i->parameters[k].offset);
	}
	return low_marks;
}

// Lowers A7 by k bytes before the instruction.
instruction *insert_adjustment(instruction *before, int32_t k)
{
	instruction *lea = insert_instruction_before(before, LEA, 2);
	lea->parameters[0] = p_indirect(-k, REGISTER_A7);
	lea->parameters[1] = p_register(REGISTER_A7);
	return lea;
}

void finalise_adjustment(pending_adjustment *pending, int32_t t)
{
	if (pending->lea == nullptr)
		return;
	pending->lea->parameters[0].offset = t - pending->t_when_inserted;
	for (int n = 0; n < pending->operand_count; ++n)
		pending->operands[n]->offset -= t;
	pending->lea = nullptr;
	pending->operand_count = 0;
}

void make_pop(parameter *p)
{
	*p = p_post_increment(REGISTER_A7);
}

void make_push(parameter *p)
{
	*p = p_pre_decrement(REGISTER_A7);
}

// Rule for a B-stack source of a MOVE; other_low is the lowest offset the
// rest of the block (the same instruction's destination included) uses.
void rewrite_move_source(instruction *i, parameter *source, int32_t other_low, int32_t *t)
{
	int32_t s = source->offset;
	if (s < *t) {
		insert_adjustment(i, *t - s);
		*t = s;
		source->offset = 0;
	} else if (s == *t && *t + 8 <= other_low) {
		make_pop(source);
		*t += 8;
	} else
		source->offset = s - *t;
}

void rewrite_move_destination(instruction *i, parameter *destination, int32_t *t)
{
	int32_t d = destination->offset;
	if (d >= *t)
		destination->offset = d - *t;
	else if (d == *t - 8) {
		make_push(destination);
		*t -= 8;
	} else {
		insert_adjustment(i, *t - d);
		*t = d;
		destination->offset = 0;
	}
}

void rewrite_move(instruction *i, int32_t low_mark, int32_t *t)
{
	parameter *source = &i->parameters[0];
	parameter *destination = &i->parameters[1];
	bool b_source = is_b_stack_operand(source);
	bool b_destination = is_b_stack_operand(destination);
	if (b_source && b_destination) {
		int32_t s = source->offset;
		int32_t d = destination->offset;
		if (d < *t && d != *t - 8) {
			insert_adjustment(i, *t - d);
			*t = d;
			source->offset = s - d;
			destination->offset = 0;
			return;
		}
		// The destination counts as a later use of the source word: after
		// popping the top, a destination just below it would lie two words
		// under the new top, which neither a push nor an offset can reach.
		rewrite_move_source(i, source, std::min(low_mark, d), t);
		if (destination->offset < *t && destination->offset != *t - 8)
			internal_error("optimize_stack_access");
		rewrite_move_destination(i, destination, t);
	} else if (b_source)
		rewrite_move_source(i, source, low_mark, t);
	else if (b_destination)
		rewrite_move_destination(i, destination, t);
}

// Any instruction other than MOVE: A7 must be at or below every operand,
// but how far to lower it is decided only when the pending group ends, so
// that a run of such instructions costs one LEA.
void rewrite_other(instruction *i, pending_adjustment *pending, int32_t *t)
{
	parameter *operands[4];
	int count = 0;
	int32_t lowest = 0;
	for (int k = 0; k < i->parameter_count; ++k) {
		parameter *p = &i->parameters[k];
		if (!is_b_stack_operand(p))
			continue;
		lowest = count == 0 ? p->offset : std::min(lowest, p->offset);
		operands[count++] = p;
	}
	if (count == 0)
		return;
	if (pending->lea != nullptr && pending->operand_count + count > MAXIMUM_PENDING_OPERANDS)
		finalise_adjustment(pending, *t);
	if (lowest < *t) {
		if (pending->lea == nullptr) {
			pending->lea = insert_adjustment(i, 0);
			pending->t_when_inserted = *t;
		}
		*t = lowest;
	}
	if (pending->lea != nullptr) {
		for (int n = 0; n < count; ++n)
			pending->operands[pending->operand_count++] = operands[n];
	} else {
		for (int n = 0; n < count; ++n)
			operands[n]->offset -= *t;
	}
}

} // namespace

void optimize_stack_access(int32_t a_displacement, int32_t *b_displacement)
{
	std::vector<int32_t> low_marks = compute_maximum_b_stack_offsets(*b_displacement);
	pending_adjustment pending{};
	int32_t t = 0;
	std::size_t n = 0;
	for (instruction *i = first_instruction; i != nullptr; i = i->next, ++n) {
		if (i->parameter_count > 2 && !multi_parameter_opcode(i->op))
			internal_error("optimize_stack_access");
		if (i->op == MOVE && i->parameter_count == 2 &&
		    (is_b_stack_operand(&i->parameters[0]) || is_b_stack_operand(&i->parameters[1]))) {
			finalise_adjustment(&pending, t);
			rewrite_move(i, low_marks[n], &t);
		} else
			rewrite_other(i, &pending, &t);
	}
	finalise_adjustment(&pending, t);
	*b_displacement -= t;
}
