// Branch optimisation over the whole block list, once every block has its
// instruction list and before the code is laid out.
//
// Requires: every block's list final (registers allocated, stack moves
// done); the labels' cache_block fields free (the translation no longer
// needs them).  Produces: no jump to the block that follows; a conditional
// branch over a lone jump turned into one inverted branch; small
// compare-and-branch blocks copied into the blocks that jump to them when
// that saves a jump.  Inserted instructions come from persistent_pool.
#include "driver/phases.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "program/model.h"

#include <cstring>

// The branches invert_branch has a pair for: not BO and BNO.
static bool is_conditional_branch(opcode op)
{
	return is_conditional_branch_opcode(op) && op != BO && op != BNO;
}

static opcode invert_branch(opcode op)
{
	switch (op) {
	case BEQ: return BNE;
	case BNE: return BEQ;
	case BGE: return BLT;
	case BLT: return BGE;
	case BGEU: return BLTU;
	case BLTU: return BGEU;
	case BGT: return BLE;
	case BLE: return BGT;
	case BGTU: return BLEU;
	case BLEU: return BGTU;
	case FBEQ: return FBNE;
	case FBNE: return FBEQ;
	case FBGE: return FBLT;
	case FBLT: return FBGE;
	case FBGT: return FBLE;
	case FBLE: return FBGT;
	default: return op;
	}
}

static bool block_starts_with(const basic_block *b, const label *l)
{
	for (const label_list *c = b != nullptr ? b->labels : nullptr; c != nullptr; c = c->next)
		if (c->l == l)
			return true;
	return false;
}

static bool is_label_transfer(const instruction *i, opcode op)
{
	return i != nullptr && i->op == op && i->parameter_count >= 1 && i->parameters[0].mode == P_LABEL;
}

static bool is_compare_and_branch_block(const basic_block *b)
{
	const instruction *c = b->first_instruction;
	if (c == nullptr || c->op != CMP || c->next == nullptr || c->next != b->last_instruction)
		return false;
	if (!is_conditional_branch(c->next->op) || c->next->parameters[0].mode != P_LABEL)
		return false;
	const parameter &s = c->parameters[0], &d = c->parameters[1];
	bool source_ok = s.mode == P_IMMEDIATE || s.mode == P_REGISTER ||
	                 (s.mode == P_INDIRECT && d.mode == P_REGISTER);
	return source_ok && (d.mode == P_REGISTER || d.mode == P_INDIRECT);
}

static void unlink_last(basic_block *b)
{
	instruction *i = b->last_instruction;
	b->last_instruction = i->previous;
	if (i->previous != nullptr)
		i->previous->next = nullptr;
	else
		b->first_instruction = nullptr;
}

static instruction *copy_before(basic_block *b, instruction *next, const instruction *model)
{
	instruction *saved_first = first_instruction, *saved_last = last_instruction;
	first_instruction = b->first_instruction;
	last_instruction = b->last_instruction;
	instruction *i = insert_instruction_before(next, model->op, model->parameter_count);
	std::memcpy(i->parameters, model->parameters, sizeof(parameter) * size_t(model->parameter_count));
	b->first_instruction = first_instruction;
	first_instruction = saved_first;
	last_instruction = saved_last;
	return i;
}

static void mark_fallen_into(basic_block *b)
{
	if (b != nullptr && (b->block_flags & BLOCK_DECLARED_ENTRY) != 0)
		b->block_flags |= BLOCK_FALLS_INTO;
}

static void first_pass()
{
	for (basic_block *b = first_block; b != nullptr; b = b->next) {
		instruction *i = b->last_instruction;
		if (i == nullptr)
			continue;
		basic_block *n = b->next;
		if (is_conditional_branch(i->op) && i->parameters[0].mode == P_LABEL && n != nullptr &&
		    n->labels == nullptr && n->first_instruction != nullptr &&
		    n->first_instruction == n->last_instruction && is_label_transfer(n->first_instruction, JMP) &&
		    n->next != nullptr) {
			label *l1 = i->parameters[0].data.l;
			label *l2 = n->first_instruction->parameters[0].data.l;
			if ((l1->flags & LABEL_DEFINED) && (l2->flags & LABEL_DEFINED) && block_starts_with(n->next, l1)) {
				i->op = invert_branch(i->op);
				i->parameters[0] = p_label(l2);
				n->first_instruction = n->last_instruction = nullptr;
			}
		}
		if (is_compare_and_branch_block(b))
			for (label_list *c = b->labels; c != nullptr; c = c->next) {
				c->l->flags |= LABEL_COMPARE_BLOCK;
				c->l->cache_block = b;
			}
		if (is_label_transfer(i, JMP) && block_starts_with(n, i->parameters[0].data.l)) {
			unlink_last(b);
			mark_fallen_into(n);
		}
	}
}

static label *first_label_of(basic_block *s)
{
	if (s->labels == nullptr)
		add_label_to_block(s, new_numbered_label(LABEL_DEFINED));
	return s->labels->l;
}

static void second_pass()
{
	for (basic_block *b = first_block; b != nullptr; b = b->next) {
		instruction *jump = b->last_instruction;
		if (!is_label_transfer(jump, JMP) || !(jump->parameters[0].data.l->flags & LABEL_COMPARE_BLOCK))
			continue;
		basic_block *k = jump->parameters[0].data.l->cache_block;
		basic_block *s = k->next;
		if (s == nullptr)
			continue;
		const instruction *compare = k->first_instruction;
		const instruction *branch = k->last_instruction;
		label *m = branch->parameters[0].data.l;
		bool m_next = block_starts_with(b->next, m);
		bool m_self = block_starts_with(b, m);
		const instruction *before = jump->previous;
		// ADD and SUB leave the zero flag of a comparison with 0, but not its
		// carry and overflow, so only BEQ and BNE may use their flags.
		bool flags_set = (branch->op == BEQ || branch->op == BNE) &&
		                 compare->parameters[0].mode == P_IMMEDIATE && compare->parameters[0].data.immediate == 0 &&
		                 compare->parameters[1].mode == P_REGISTER && before != nullptr &&
		                 (before->op == ADD || before->op == SUB) && before->parameter_count == 2 &&
		                 before->parameters[1].mode == P_REGISTER &&
		                 before->parameters[1].data.reg == compare->parameters[1].data.reg;
		if (!flags_set) {
			if (!m_next && !m_self)
				continue;
			copy_before(b, jump, compare);
		}
		label *t = first_label_of(s);
		// The jump's register-use word holds for T as well: S follows K.
		int32_t use_word = jump->parameters[0].offset;
		if (m_next) {
			jump->op = invert_branch(branch->op);
			jump->parameters[0] = p_label(t);
			mark_fallen_into(b->next);
		} else {
			copy_before(b, jump, branch);
			jump->parameters[0] = p_label(t);
			jump->parameters[0].offset = use_word;
		}
	}
}

void optimise_branches()
{
	first_pass();
	second_pass();
}
