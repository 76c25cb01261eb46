/*
 * Turns an intermediate instruction into listing text. fprint_instruction writes the opcode name
 * and then passes each parameter in order to print_parameter, which picks the notation by mode and
 * leaves labels and registers to two small helpers. Codes outside the known ranges are printed as
 * a question mark and their number, so a damaged instruction can still be listed. Nothing is kept
 * between calls.
 */
#include "graph/listing.h"

#include "graph/instructions.h"
#include "program/model.h"

#include <cinttypes>

static void print_label(std::FILE *f, const label *l)
{
	// A name is used only when the number is 0; with neither a number nor a name the label prints
	// as L0.
	if (l->label_number != 0 || l->name == nullptr)
		std::fprintf(f, "L%d", l->label_number);
	else
		std::fprintf(f, "%s", l->name);
}

static void print_register(std::FILE *f, int32_t r)
{
	if (r < 0)
		std::fprintf(f, "A%d", address_register_index(r));
	else
		std::fprintf(f, "D%d", r);
}

static void print_parameter(std::FILE *f, const parameter *p)
{
	switch (p->mode) {
	case P_REGISTER:
		print_register(f, p->data.reg);
		break;
	case P_LABEL:
		print_label(f, p->data.l);
		break;
	case P_LABEL_IMMEDIATE:
		std::fputs("#!", f);
		print_label(f, p->data.l);
		std::fprintf(f, "+%d", p->offset);
		break;
	case P_INDIRECT:
		if (p->offset != 0)
			std::fprintf(f, "%d", p->offset);
		std::fputc('(', f);
		print_register(f, p->data.reg);
		std::fputc(')', f);
		break;
	case P_IMMEDIATE:
		// All 64 bits: a listing that showed only the low half would print
		// a different constant than the code holds.
		std::fprintf(f, "#%" PRId64, p->data.immediate);
		break;
	case P_FLOAT_IMMEDIATE:
		std::fprintf(f, "#%g", *p->data.float_value);
		break;
	case P_FLOAT_REGISTER:
		std::fprintf(f, "FP%d", p->data.reg);
		break;
	case P_INDEXED:
		// The low two bits of the offset are the scale shift and the rest is the displacement: 35
		// prints displacement 8 and scale 8, since 35 >> 2 is 8 and 1 << 3 is 8.
		std::fprintf(f, "%d(a%d,d%d*%d)", p->offset >> 2,
		             address_register_index(p->data.index->address_register),
		             p->data.index->data_register, 1 << (p->offset & 3));
		break;
	case P_POST_INCREMENT:
		std::fputc('(', f);
		print_register(f, p->data.reg);
		std::fputs(")+", f);
		break;
	case P_PRE_DECREMENT:
		std::fputs("-(", f);
		print_register(f, p->data.reg);
		std::fputc(')', f);
		break;
	case P_FLOAT32_IMMEDIATE:
		std::fprintf(f, "#%g", double(p->data.float32_value));
		break;
	default:
		std::fprintf(f, "?mode%d", p->mode);
		break;
	}
}

void fprint_instruction(std::FILE *f, const instruction *i)
{
	if (i->op >= 0 && i->op < NUMBER_OF_OPCODES)
		std::fprintf(f, "%s ", opcode_names[i->op]);
	else
		std::fprintf(f, "?%d ", i->op);
	for (int k = 0; k < i->parameter_count; k++) {
		if (k > 0)
			std::fputc(',', f);
		print_parameter(f, &i->parameters[k]);
	}
}

void print_instruction(const instruction *i)
{
	fprint_instruction(stdout, i);
}
