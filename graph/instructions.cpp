/*
 * Builds the operands and instruction records of the intermediate code and links the records into
 * a list. Parameter constructors return operands by value, and the i_op builders copy them into a
 * record that new_instruction has already appended to the current block's list. The two insert
 * functions instead place a record beside a given one and leave its parameters for the caller to
 * fill. Records and out-of-line operand data come from persistent_pool, so they survive the
 * release of block_pool at a block's end.
 */
#include "graph/instructions.h"

#include "driver/pools.h"

#include <cstddef>

// Expands the same list as enum opcode, so an opcode's number is the index of its name; the
// assertion below checks that the lengths agree.
const char *const opcode_names[] = {
#define OPCODE(name, family, condition) #name,
#include "graph/opcodes.h"
#undef OPCODE
};
static_assert(sizeof opcode_names / sizeof opcode_names[0] == NUMBER_OF_OPCODES);

instruction *first_instruction;
instruction *last_instruction;

parameter p_register(int32_t r)
{
	// Value initialization leaves offset at 0 for the modes that do not set it.
	parameter p{};
	p.mode = P_REGISTER;
	p.data.reg = r;
	return p;
}

parameter p_label(label *l)
{
	parameter p{};
	p.mode = P_LABEL;
	p.data.l = l;
	return p;
}

parameter p_label_immediate(label *l, int32_t offset)
{
	parameter p{};
	p.mode = P_LABEL_IMMEDIATE;
	p.offset = offset;
	p.data.l = l;
	return p;
}

parameter p_indirect(int32_t offset, int32_t address_reg)
{
	parameter p{};
	p.mode = P_INDIRECT;
	p.offset = offset;
	p.data.reg = address_reg;
	return p;
}

parameter p_immediate(int64_t value)
{
	parameter p{};
	p.mode = P_IMMEDIATE;
	p.data.immediate = value;
	return p;
}

parameter p_float_immediate(double value)
{
	parameter p{};
	p.mode = P_FLOAT_IMMEDIATE;
	double *d = static_cast<double *>(persistent_alloc(sizeof(double)));
	*d = value;
	p.data.float_value = d;
	return p;
}

parameter p_float_register(int32_t fr)
{
	parameter p{};
	p.mode = P_FLOAT_REGISTER;
	p.data.reg = fr;
	return p;
}

parameter p_indexed(int32_t offset, int scale_shift, int32_t address_reg, int32_t data_reg)
{
	parameter p{};
	p.mode = P_INDEXED;
	// The shift takes the low two bits, so it must be 0 to 3: offset 8 with shift 2 is stored as
	// 34.
	p.offset = offset * 4 + scale_shift;
	index_registers *pair = static_cast<index_registers *>(persistent_alloc(sizeof(index_registers)));
	pair->address_register = address_reg;
	pair->data_register = data_reg;
	p.data.index = pair;
	return p;
}

parameter p_post_increment(int32_t address_reg)
{
	parameter p{};
	p.mode = P_POST_INCREMENT;
	p.data.reg = address_reg;
	return p;
}

parameter p_pre_decrement(int32_t address_reg)
{
	parameter p{};
	p.mode = P_PRE_DECREMENT;
	p.data.reg = address_reg;
	return p;
}

parameter p_float32_immediate(float value)
{
	parameter p{};
	p.mode = P_FLOAT32_IMMEDIATE;
	p.data.float32_value = value;
	return p;
}

// Returns a record that is in no list and whose parameters are not initialized.
static instruction *allocate_instruction(opcode op, int parameter_count)
{
	// Space is reserved only for the parameters asked for: with 8-byte pointers, two of them take
	// 24 + 2 * 16 = 56 bytes. Touching a parameter at or beyond parameter_count would reach into
	// the next record.
	std::size_t size = offsetof(instruction, parameters) + sizeof(parameter) * parameter_count;
	instruction *i = static_cast<instruction *>(persistent_alloc(size));
	i->next = nullptr;
	i->previous = nullptr;
	i->op = op;
	i->parameter_count = static_cast<int16_t>(parameter_count);
	return i;
}

instruction *new_instruction(opcode op, int parameter_count)
{
	instruction *i = allocate_instruction(op, parameter_count);
	i->previous = last_instruction;
	// In an empty list the new record becomes the first as well as the last.
	if (last_instruction != nullptr)
		last_instruction->next = i;
	else
		first_instruction = i;
	last_instruction = i;
	return i;
}

instruction *i_op0(opcode op)
{
	return new_instruction(op, 0);
}

instruction *i_op1(opcode op, parameter a)
{
	instruction *i = new_instruction(op, 1);
	i->parameters[0] = a;
	return i;
}

instruction *i_op2(opcode op, parameter source, parameter destination)
{
	instruction *i = new_instruction(op, 2);
	i->parameters[0] = source;
	i->parameters[1] = destination;
	return i;
}

instruction *i_op3(opcode op, parameter a, parameter b, parameter c)
{
	instruction *i = new_instruction(op, 3);
	i->parameters[0] = a;
	i->parameters[1] = b;
	i->parameters[2] = c;
	return i;
}

instruction *i_op4(opcode op, parameter a, parameter b, parameter c, parameter d)
{
	instruction *i = new_instruction(op, 4);
	i->parameters[0] = a;
	i->parameters[1] = b;
	i->parameters[2] = c;
	i->parameters[3] = d;
	return i;
}

instruction *insert_instruction_before(instruction *next, opcode op, int parameter_count)
{
	instruction *i = allocate_instruction(op, parameter_count);
	i->next = next;
	i->previous = next->previous;
	// Without a predecessor, next heads its list. first_instruction moves only if that is the
	// current list; the head of a list held elsewhere is left to the caller.
	if (next->previous != nullptr)
		next->previous->next = i;
	else if (first_instruction == next)
		first_instruction = i;
	next->previous = i;
	return i;
}

instruction *insert_instruction_after(instruction *previous, opcode op, int parameter_count)
{
	instruction *i = allocate_instruction(op, parameter_count);
	i->previous = previous;
	i->next = previous->next;
	// The mirror case: last_instruction moves only when previous ends the current list.
	if (previous->next != nullptr)
		previous->next->previous = i;
	else if (last_instruction == previous)
		last_instruction = i;
	previous->next = i;
	return i;
}
