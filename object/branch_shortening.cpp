// Branch shortening, code moving and relocation.
//
// assemble_code leaves every branch long (0F 8x rel32, E9 rel32).  A search
// pass marks the branches and jumps to a label of their own section that
// reach their target with a byte displacement; an adjustment pass moves all
// held code positions (labels, section starts) to the layout with those
// shortened, recomputing the padding between sections.  At most three such
// rounds run, because each can only make more branches short.  Then the code
// is moved together in place, once, and the references that the object file
// need not carry are resolved.
//
// Coordinates: relocation offsets stay in the code image as emitted until
// the move; label and section positions always hold the latest layout.
#include "object/image_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/errors.h"
#include "program/model.h"

static bool defined_in_code(const label *l)
{
	return l->label_index == LABEL_IN_CODE;
}

static bool is_fixed_jump(relocation_cell *&cursor, const code_relocation *r)
{
	while (cursor != nullptr && cursor->relocation->offset < r->offset)
		cursor = cursor->next;
	return cursor != nullptr && cursor->relocation == r;
}

bool search_short_branches()
{
	bool marked = false;
	int64_t s = 0; // bytes removed before this point by earlier rounds
	relocation_cell *fixed = object_writer.first_fixed_jump;
	for (code_relocation *r = object_writer.first_code_relocation; r != nullptr; r = r->next)
		switch (r->kind) {
		case RELOCATION_SHORT_BRANCH:
			s += 4;
			break;
		case RELOCATION_SHORT_JUMP:
			s += 3;
			break;
		case RELOCATION_ALIGNMENT:
			s += int64_t(r->alignment.emitted_padding) - r->alignment.current_padding;
			break;
		case RELOCATION_BRANCH:
		case RELOCATION_JUMP: {
			label *t = r->target;
			if (!defined_in_code(t) || t->section != r->section || is_fixed_jump(fixed, r))
				break;
			int64_t addend = int32_t(code_word32_at(r->offset));
			// A short branch counts from the emitted field's start, a short
			// jump from one byte after it.
			int64_t d = t->offset + s - int64_t(r->offset) + addend;
			if (r->kind == RELOCATION_JUMP)
				d -= 1;
			if (d >= -128 && d <= 127) {
				r->kind = r->kind == RELOCATION_BRANCH ? RELOCATION_SHORTEN_BRANCH
				                                       : RELOCATION_SHORTEN_JUMP;
				marked = true;
			}
			break;
		}
		case RELOCATION_ABSOLUTE_ADDRESS:
		case RELOCATION_CALL:
		case RELOCATION_FALL_THROUGH:
		case RELOCATION_RELATIVE_DATA:
		case RELOCATION_PARITY_JUMP:
			break;
		default:
			internal_error("search_short_branches");
		}
	return marked;
}

// A code position to move: a label's offset or a code section's start.
struct held_position {
	int64_t position;
	label *l;
	object_section *section;
};

static void collect_held_positions(std::vector<held_position> &held)
{
	for (basic_block *block = first_block; block != nullptr; block = block->next)
		for (label_list *cell = block->labels; cell != nullptr; cell = cell->next)
			held.push_back({cell->l->offset, cell->l, nullptr});
	for (gc_stub *stub = object_writer.first_gc_stub; stub != nullptr; stub = stub->next) {
		held.push_back({stub->return_label->offset, stub->return_label, nullptr});
		held.push_back({stub->entry->offset, stub->entry, nullptr});
	}
	for (object_symbol *symbol = object_writer.first_symbol; symbol != nullptr; symbol = symbol->next)
		if (symbol->kind == SYMBOL_CODE_SECTION)
			held.push_back({symbol->start, nullptr, symbol});
	// Sections first among equal positions: an alignment record's padding
	// is computed from its (already moved) section start.
	std::stable_sort(held.begin(), held.end(), [](const held_position &a, const held_position &b) {
		if (a.position != b.position)
			return a.position < b.position;
		return a.section != nullptr && b.section == nullptr;
	});
}

static uint16_t padding_after(uint32_t section_start, int64_t position)
{
	return uint16_t((int64_t(section_start) - position) & 3);
}

void adjust_label_offsets()
{
	std::vector<held_position> held;
	collect_held_positions(held);
	int64_t sum = 0;   // bytes removed before this point by all rounds
	int64_t total = 0; // bytes removed before this point by this round
	code_relocation *r = object_writer.first_code_relocation;
	auto pass = [&](code_relocation *x) {
		switch (x->kind) {
		case RELOCATION_SHORTEN_BRANCH:
			total += 4;
			x->kind = RELOCATION_SHORT_BRANCH;
			sum += 4;
			break;
		case RELOCATION_SHORT_BRANCH:
			sum += 4;
			break;
		case RELOCATION_SHORTEN_JUMP:
			total += 3;
			x->kind = RELOCATION_SHORT_JUMP;
			sum += 3;
			break;
		case RELOCATION_SHORT_JUMP:
			sum += 3;
			break;
		case RELOCATION_ALIGNMENT: {
			uint16_t n = padding_after(x->section->start, int64_t(x->offset) - sum);
			sum += int64_t(x->alignment.emitted_padding) - n;
			total += int64_t(x->alignment.current_padding) - n;
			x->alignment.current_padding = n;
			break;
		}
		default:
			break;
		}
	};
	for (held_position &h : held) {
		int64_t p = h.position - total;
		for (; r != nullptr; r = r->next) {
			int64_t a = int64_t(r->offset) - sum;
			if (a > h.position - total)
				break;
			if (a == h.position - total && !(r->kind == RELOCATION_FALL_THROUGH ||
			                                  (r->kind == RELOCATION_ALIGNMENT &&
			                                   r->alignment.current_padding == 0)))
				break;
			pass(r);
		}
		p = h.position - total;
		if (h.section != nullptr)
			h.section->start = uint32_t(p);
		else
			h.l->offset = p;
	}
	for (; r != nullptr; r = r->next)
		pass(r);
}

// In-place copy of the code image from read offset to a write offset that
// never passes it.
struct code_mover {
	uint32_t read;
	uint32_t write;
};

static void copy_code_until(code_mover &m, uint32_t end)
{
	if (end < m.read)
		internal_error("relocate_short_branches_and_move_code");
	image_chunk **table = object_writer.code_chunk_table;
	while (m.read < end) {
		uint32_t read_in = m.read % IMAGE_CHUNK_SIZE, write_in = m.write % IMAGE_CHUNK_SIZE;
		uint32_t n = std::min({end - m.read, IMAGE_CHUNK_SIZE - read_in, IMAGE_CHUNK_SIZE - write_in});
		uint8_t *from = &table[m.read / IMAGE_CHUNK_SIZE]->data[read_in];
		uint8_t *to = &table[m.write / IMAGE_CHUNK_SIZE]->data[write_in];
		if (from != to)
			std::memmove(to, from, n);
		m.read += n;
		m.write += n;
	}
}

static void write_moved_byte(code_mover &m, uint8_t byte)
{
	set_code_byte_at(m.write++, byte);
}

static uint8_t short_displacement(int64_t d)
{
	if (d < -128 || d > 127)
		internal_error("relocate_short_branches_and_move_code");
	return uint8_t(int8_t(d));
}

void relocate_short_branches_and_move_code()
{
	uint32_t old_size = image_offset(object_writer.code);
	code_mover m{0, 0};
	int64_t total = 0;
	code_relocation **link = &object_writer.first_code_relocation;
	object_writer.last_code_relocation = nullptr;
	for (code_relocation *r = object_writer.first_code_relocation; r != nullptr; r = r->next) {
		uint32_t a = r->offset;
		bool keep = false;
		switch (r->kind) {
		case RELOCATION_ABSOLUTE_ADDRESS:
		case RELOCATION_CALL:
		case RELOCATION_BRANCH:
		case RELOCATION_JUMP:
		case RELOCATION_FALL_THROUGH:
		case RELOCATION_RELATIVE_DATA:
			r->offset = uint32_t(a - total);
			keep = true;
			break;
		case RELOCATION_SHORT_BRANCH: {
			uint8_t condition = code_byte_at(a - 1) & 15;
			int64_t addend = int32_t(code_word32_at(a));
			copy_code_until(m, a - 2);
			write_moved_byte(m, uint8_t(0x70 + condition));
			write_moved_byte(m, short_displacement(r->target->offset - (int64_t(a) - total) + addend));
			m.read = a + 4;
			total += 4;
			break;
		}
		case RELOCATION_SHORT_JUMP: {
			int64_t addend = int32_t(code_word32_at(a));
			copy_code_until(m, a - 1);
			write_moved_byte(m, 0xEB);
			write_moved_byte(m,
			                 short_displacement(r->target->offset - (int64_t(a) - total + 1) + addend));
			m.read = a + 4;
			total += 3;
			break;
		}
		case RELOCATION_ALIGNMENT: {
			copy_code_until(m, a);
			uint16_t n = padding_after(r->section->start, int64_t(a) - total);
			if (n != r->alignment.current_padding)
				internal_error("relocate_short_branches_and_move_code");
			static const uint8_t paddings[4][3] = {{}, {0x90}, {0x48, 0x90}, {0x48, 0x8B, 0xED}};
			for (int i = 0; i < n; ++i)
				write_moved_byte(m, paddings[n][i]);
			m.read = a + r->alignment.emitted_padding;
			total += int64_t(r->alignment.emitted_padding) - n;
			break;
		}
		case RELOCATION_PARITY_JUMP:
			// The jump over the branch that follows it: over 2 bytes once
			// that branch is short.
			if (r->next != nullptr && r->next->kind == RELOCATION_SHORT_BRANCH) {
				copy_code_until(m, a);
				write_moved_byte(m, 2);
				m.read = a + 1;
			}
			break;
		default:
			internal_error("relocate_short_branches_and_move_code");
		}
		if (keep) {
			*link = r;
			link = &r->next;
			object_writer.last_code_relocation = r;
		}
	}
	*link = nullptr;
	copy_code_until(m, old_size);
	if (int64_t(m.write) != int64_t(old_size) - total)
		internal_error("relocate_short_branches_and_move_code");

	// Free the chunks after the last one written and close the image again.
	byte_image &image = object_writer.code;
	uint32_t size = m.write;
	uint32_t last = size == 0 ? 0 : (size - 1) / IMAGE_CHUNK_SIZE;
	image_chunk *chunk = object_writer.code_chunk_table[last];
	for (image_chunk *c = chunk->next; c != nullptr;) {
		image_chunk *next = c->next;
		std::free(c);
		c = next;
	}
	chunk->next = nullptr;
	chunk->used = size - last * IMAGE_CHUNK_SIZE;
	image.current = chunk;
	image.full_size = last * IMAGE_CHUNK_SIZE;
	image.free = IMAGE_CHUNK_SIZE - chunk->used;
	image.position = chunk->data + chunk->used;
	object_writer.code_chunk_table_length = last + 1;
}

void relocate_code()
{
	code_relocation **link = &object_writer.first_code_relocation;
	object_writer.last_code_relocation = nullptr;
	for (code_relocation *r = object_writer.first_code_relocation; r != nullptr; r = r->next) {
		label *t = r->target;
		bool keep = true;
		switch (r->kind) {
		case RELOCATION_ABSOLUTE_ADDRESS:
		case RELOCATION_RELATIVE_DATA:
			if (defined_in_code(t) ||
			    (t->label_index == LABEL_IN_DATA && t->section->kind != SYMBOL_GLOBAL_DATA_LABEL))
				set_code_word32_at(r->offset, code_word32_at(r->offset) +
				                                  uint32_t(t->offset - t->section->start));
			break;
		case RELOCATION_CALL:
		case RELOCATION_BRANCH:
		case RELOCATION_JUMP:
			if (!defined_in_code(t)) {
				++object_writer.code_relocation_count;
			} else if (t->section == r->section) {
				set_code_word32_at(r->offset, code_word32_at(r->offset) +
				                                  uint32_t(t->offset - int64_t(r->offset) - 4));
				keep = false;
			} else {
				set_code_word32_at(r->offset, code_word32_at(r->offset) +
				                                  uint32_t(t->offset - t->section->start));
				++object_writer.code_relocation_count;
			}
			break;
		case RELOCATION_FALL_THROUGH:
			if (!defined_in_code(t))
				internal_error("relocate_code");
			if (t->section == r->section)
				keep = false;
			else
				++object_writer.code_relocation_count;
			break;
		default:
			internal_error("relocate_code");
		}
		if (keep) {
			*link = r;
			link = &r->next;
			object_writer.last_code_relocation = r;
		}
	}
	*link = nullptr;
}

void relocate_data()
{
	image_chunk *chunk = object_writer.data.first;
	uint32_t chunk_start = 0;
	for (data_relocation *r = object_writer.first_data_relocation; r != nullptr; r = r->next) {
		label *t = r->target;
		if (!(defined_in_code(t) ||
		      (t->label_index == LABEL_IN_DATA && t->section->kind != SYMBOL_GLOBAL_DATA_LABEL)))
			continue;
		// The list is in offset order: walk the chunks along with it.
		while (chunk != nullptr && r->offset >= chunk_start + IMAGE_CHUNK_SIZE) {
			chunk = chunk->next;
			chunk_start += IMAGE_CHUNK_SIZE;
		}
		if (chunk == nullptr || r->offset + 4 > chunk_start + chunk->used)
			internal_error("relocate_data");
		uint8_t *p = &chunk->data[r->offset - chunk_start];
		uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
		word += uint32_t(t->offset - t->section->start);
		p[0] = uint8_t(word);
		p[1] = uint8_t(word >> 8);
		p[2] = uint8_t(word >> 16);
		p[3] = uint8_t(word >> 24);
	}
}
