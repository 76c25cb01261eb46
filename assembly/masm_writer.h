// The MASM assembly writer: the program of the object file once more, as
// text for the x64 macro assembler (ml64).
//
// The data part is printed while the ABC file is read: each data emitter of
// the object writer (object/images.cpp) calls its twin below while
// masm_data_twin is set, so the text follows the data image item by item.
// The code part is printed by write_assembly_file (driver/phases.h) after
// the object file, walking the same blocks and asking assemble_code the
// same questions about their entry code.
//
// Files: masm_data.cpp (writer state, sections, byte runs, data twins),
// masm_code.cpp (write_assembly_file), masm_instructions.cpp (integer
// instructions and operands), masm_float.cpp, masm_division.cpp.
#pragma once

#include <cstdint>

struct label;
struct instruction;

// Set by init_assembly_writer; cleared when assemble_code starts, since the
// data the encoder adds (constants, masks) is printed by the code part.
extern bool masm_data_twin;

// Twins of the data emitters of images.cpp.
void w_as_start_data_section();
void w_as_define_data_label(label *l);
void w_as_data_word(uint32_t value);
void w_as_data_quad(uint64_t value);
void w_as_data_halfword_pair(uint16_t a, uint16_t b);
void w_as_data_label_word(label *l, int32_t addend);
void w_as_data_descriptor_quad(label *l);
void w_as_data_string(const char *bytes, int length);
void w_as_data_counted_string(const char *bytes, int length);
void w_as_data_quad_counted_string(const char *bytes, int length);

// The instructions of one block (masm_instructions.cpp).
void w_as_instructions(const instruction *first);
