// The object writer's own state, shared by its files (images.cpp,
// assemble_code.cpp, branch_shortening.cpp, coff_writer.cpp) and by tests
// that look at the images directly.  Everyone else uses images.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "abi/contract.h"
#include "object/images.h"

constexpr uint32_t IMAGE_CHUNK_SIZE = 4096;

struct image_chunk {
	image_chunk *next;
	uint32_t used;             // set when the chunk is full or the image closed
	uint8_t data[IMAGE_CHUNK_SIZE];
};

struct byte_image {
	image_chunk *first;
	image_chunk *current;
	uint8_t *position;         // write position in the current chunk
	uint32_t free;             // bytes still free in the current chunk
	uint32_t full_size;        // bytes in all chunks before the current one
};

struct gc_stub {
	gc_stub *next;
	label *entry;              // target of the heap check's jl
	label *return_label;       // just after the jl
	object_section *section;   // the stub's own code section
	int kind;                  // 0..3: collect_0 .. collect_3
};

struct relocation_cell {
	relocation_cell *next;
	code_relocation *relocation;
};

struct object_writer_state {
	std::FILE *file;
	byte_image code;
	byte_image data;
	object_symbol *first_symbol;
	object_symbol *last_symbol;
	code_relocation *first_code_relocation;
	code_relocation *last_code_relocation;
	data_relocation *first_data_relocation;
	data_relocation *last_data_relocation;
	uint32_t code_section_count;
	uint32_t data_section_count;
	uint32_t symbol_count;     // entries, auxiliary entries included
	uint32_t next_string_offset;
	// Relocations the file will carry; code ones grow again in relocate_code.
	uint32_t code_relocation_count;
	uint32_t data_relocation_count;
	object_section *current_code_section;
	object_section *current_data_section;
	gc_stub *first_gc_stub;
	gc_stub *last_gc_stub;
	// Jumps of entries whose size is fixed (the all-argument entry lies 12
	// bytes before the labels): never shortened.  In code order.
	relocation_cell *first_fixed_jump;
	relocation_cell *last_fixed_jump;
	// After close_images: the code chunks indexed by offset / chunk size.
	image_chunk **code_chunk_table;
	uint32_t code_chunk_table_length;
};

extern object_writer_state object_writer;

inline uint32_t image_offset(const byte_image &image)
{
	return image.full_size + (IMAGE_CHUNK_SIZE - image.free);
}

// Symbols of the object file.
object_symbol *new_object_symbol(object_symbol_kind kind);
// 0 when the name fits a symbol entry, else its string table offset.
uint32_t allocate_symbol_name(const char *name);
object_symbol *new_label_symbol(object_symbol_kind kind, label *l);
// Gives an undefined named label its external symbol.
void add_external_label_symbol(label *l);
void add_external_label_symbols();
// A run-time label that the code refers to.  The translation enters these
// before the external symbols are made; one it did not enter still gets a
// symbol of its own, behind the others, rather than a dangling relocation.
label *external_runtime_label(const char *name);
void add_alignment_relocation(uint16_t padding);

// Sets the used counts of the current chunks and builds the code chunk table.
void close_images();
uint8_t code_byte_at(uint32_t offset);
void set_code_byte_at(uint32_t offset, uint8_t byte);
uint32_t code_word32_at(uint32_t offset);
void set_code_word32_at(uint32_t offset, uint32_t word);
uint32_t data_word_at(uint32_t offset);
void set_data_word_at(uint32_t offset, uint32_t word);
// Reads bytes of the code image (any time, also before closing).
void read_code_bytes(uint32_t offset, uint8_t *bytes, uint32_t count);
uint32_t data_image_size();

void assemble_code();
// What goes before a block's instructions: decided here once, read by
// assemble_code and by the assembly writer, so the two outputs agree.
constexpr int32_t APPLY_ENTRY_JUMP_ONLY = -200;
constexpr int32_t LOWEST_NODE_ENTRY_ARITY = -99;
constexpr int32_t HIGHEST_APPLY_ENTRY_ARITY = -101;
constexpr int32_t STACK_CHECK_SLACK = 32;  // bytes
enum node_entry_prefix { PREFIX_NONE, PREFIX_JUMP_RAX, PREFIX_EVAL_UPD, PREFIX_PROFILED_EVAL_UPD };
// The profiled prefix: mov rbp, profile record (7 bytes) and jmp to the
// profiling variant of eval_upd_N (5), then the ea entry at PREFIX_FILL:
// mov rax, ea (7) and a short jump back to the mov rbp, which begins this
// many bytes before that jump.
constexpr int32_t PROFILED_PREFIX_BACK_JUMP = 7 + 5 + 7;
int block_profile_kind(const basic_block *block);
bool is_node_entry(const basic_block *block);
const char *profiler_entry_name(const basic_block *block);
node_entry_prefix node_entry_prefix_kind(const basic_block *block);
int32_t eval_upd_arity(int32_t k);
// 0..3 (collect_0 .. collect_3); another kind is an internal error of routine.
int collector_kind(const basic_block *block, const char *routine);
bool stack_check_needs_lea(int32_t growth);
// Branch shortening and relocation, in the order write_object_file
// (driver/pipeline.cpp) calls them.
bool search_short_branches();
void adjust_label_offsets();
void relocate_short_branches_and_move_code();
void relocate_code();
void relocate_data();
// The COFF file.
void write_coff_file();
