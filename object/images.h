// The code and data images of the object file, its section and symbol list
// and the relocation records that tie code and data to labels.
//
// The code image is written byte by byte (an instruction may straddle two
// chunks); the data image only in whole 32-bit little-endian words.  Offsets
// are global offsets in an image, whatever chunk they fall in.
#pragma once

#include <cstdint>
#include <cstdio>

struct label;
struct basic_block;

enum object_symbol_kind : uint8_t {
	SYMBOL_CODE_SECTION = 0,
	SYMBOL_DATA_SECTION = 1,
	SYMBOL_EXTERNAL_LABEL = 2,
	SYMBOL_GLOBAL_CODE_LABEL = 3,
	SYMBOL_GLOBAL_DATA_LABEL = 4,
};

struct object_symbol {
	object_symbol *next;
	uint32_t start;            // section: start offset in its image
	label *l;                  // label symbols
	uint32_t size;             // section: size, set when the file is written
	uint32_t string_offset;    // label symbols: 0 when the name fits the entry
	uint32_t symbol_index;
	uint32_t relocation_count; // section
	uint32_t section_number;   // among the sections of its kind, from 0
	object_symbol_kind kind;
	uint8_t alignment;         // data sections: log2, initially 2
};
using object_section = object_symbol;

enum code_relocation_kind : uint16_t {
	RELOCATION_ABSOLUTE_ADDRESS = 0,
	RELOCATION_CALL = 1,
	RELOCATION_BRANCH = 2,
	RELOCATION_JUMP = 3,
	RELOCATION_SHORT_BRANCH = 4,
	RELOCATION_SHORT_JUMP = 5,
	RELOCATION_SHORTEN_BRANCH = 6,
	RELOCATION_SHORTEN_JUMP = 7,
	RELOCATION_ALIGNMENT = 8,
	RELOCATION_FALL_THROUGH = 9,
	RELOCATION_RELATIVE_DATA = 10,
	RELOCATION_PARITY_JUMP = 11,
};

struct code_relocation {
	code_relocation *next;
	uint32_t offset;
	union {
		label *target;
		struct {
			uint16_t emitted_padding;
			uint16_t current_padding;
		} alignment;
	};
	object_symbol *section;
	code_relocation_kind kind;
};

struct data_relocation {
	data_relocation *next;
	uint32_t offset;
	label *target;
};

// Set-up (driver/pipeline.cpp).
void init_object_writer(std::FILE *object_file);

// Data image.
void start_data_section();
void place_data_label(label *l);
void emit_data_word(uint32_t value);
void emit_data_quad(uint64_t value);
void emit_data_halfword_pair(uint16_t a, uint16_t b);
void emit_data_label_word(label *l, int32_t addend);
void emit_data_descriptor_quad(label *l);
void emit_data_string(const char *bytes, int length);
void emit_data_counted_string(const char *bytes, int length);
void emit_data_quad_counted_string(const char *bytes, int length);
void emit_labelled_counted_string(const char *bytes, int length, label *l);
uint32_t data_offset();
bool have_data_section();

// Code image.
void emit_code_byte(uint8_t byte);
void emit_code_word32(uint32_t word);
uint32_t code_offset();
void add_code_relocation(code_relocation_kind kind, label *target);
void start_code_section();
void place_code_labels(basic_block *block);
