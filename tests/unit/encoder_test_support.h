// Encoding hand-built instruction lists into a fresh code image and reading
// back the bytes and relocations, for the encoder tests.
#pragma once

#include "abc/translation/labels.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "object/encoder.h"
#include "object/image_state.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

namespace encoder_test {

// Null until the first start_encoding. Being an inline variable, it is one object shared by all
// the test sources that include this header.
inline std::FILE *object_file;

// A fresh image, label table and instruction list.
inline void start_encoding()
{
	init_pools();
	init_labels();
	// One temporary file is created on first use and serves all later images.
	if (object_file == nullptr)
		object_file = std::tmpfile();
	init_object_writer(object_file);
	reset_encoder_state();
	start_data_section();
	start_code_section();
	first_instruction = nullptr;
	last_instruction = nullptr;
}

inline std::vector<uint8_t> code_bytes(uint32_t from = 0)
{
	// The subtraction is unsigned, so from must not lie beyond the current code offset. With from
	// equal to it the result is empty and nothing is read.
	std::vector<uint8_t> bytes(code_offset() - from);
	if (!bytes.empty())
		read_code_bytes(from, bytes.data(), uint32_t(bytes.size()));
	return bytes;
}

// A copy of a relocation's fields, except that target still points to the label itself, so tests
// can look at its offset.
struct relocation_seen {
	uint32_t offset;
	code_relocation_kind kind;
	label *target;
};

inline std::vector<relocation_seen> code_relocations()
{
	// Keeps the order of the writer's linked list, which the tests rely on when they compare
	// targets by position.
	std::vector<relocation_seen> seen;
	for (code_relocation *r = object_writer.first_code_relocation; r != nullptr; r = r->next)
		seen.push_back({r->offset, r->kind, r->target});
	return seen;
}

// Parameter shorthands.  Registers are abstract: D(n), A(n).
inline int32_t A(int n) { return address_register(n); }
inline int32_t D(int n) { return data_register(n); }
inline parameter r(int32_t reg) { return p_register(reg); }
inline parameter imm(int64_t v) { return p_immediate(v); }
inline parameter ind(int32_t offset, int32_t reg) { return p_indirect(offset, reg); }
// The scale is a shift count, so 3 multiplies the index by 8. Note that p_indexed takes it before
// the registers.
inline parameter idx(int32_t offset, int32_t base, int32_t index, int scale_shift)
{
	return p_indexed(offset, scale_shift, base, index);
}
inline parameter fr(int n) { return p_float_register(n); }
inline parameter fimm(double v) { return p_float_immediate(v); }
inline parameter f32imm(float v) { return p_float32_immediate(v); }
inline parameter pd() { return p_pre_decrement(REGISTER_A7); }
inline parameter pi() { return p_post_increment(REGISTER_A7); }

inline label *named_label(const char *name)
{
	return enter_label(name, LABEL_IMPORTED);
}
inline parameter lab(const char *name, int32_t offset = 0)
{
	// The offset is set on the finished parameter because p_label takes only the label.
	parameter p = p_label(named_label(name));
	p.offset = offset;
	return p;
}
inline parameter labimm(const char *name, int32_t offset = 0)
{
	return p_label_immediate(named_label(name), offset);
}

// Appends one instruction to the current list.
inline instruction *emit(opcode op, std::initializer_list<parameter> parameters)
{
	// The instruction is created with room for exactly the given operands, which are then copied
	// in listing order, source first.
	instruction *i = new_instruction(op, int(parameters.size()));
	int k = 0;
	for (const parameter &p : parameters)
		i->parameters[k++] = p;
	return i;
}

} // namespace encoder_test
