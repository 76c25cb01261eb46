// abcrun: a reference interpreter of ABC text.
//
// It runs a program straight from what each instruction means, with the
// memory layouts of the run-time (nodes, descriptors, strings, arrays) in one
// flat 4 GiB address space, so that programs that read descriptor words,
// name records or array headers see the same bytes as a generated program.
// Only the reader and the instruction table are shared with torvel.
//
// Address space (byte addresses, all below 4 GiB because descriptors and
// code prefixes hold 32-bit addresses):
//   DATA_BASE ..       the run-time's descriptors and static nodes, then the
//                      program's data directives
//   .. heap_end        the heap, allocated upwards, never collected
//   CODE_BASE ..       code addresses: one 32-byte slot per code label, whose
//                      last 8 bytes before the entry hold the node entry
//                      prefix (descriptor address, arity word)
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace abcrun {

constexpr uint64_t DATA_BASE = 0x10000;
constexpr uint64_t CODE_BASE = 0xC0000000;
constexpr uint64_t CODE_SLOT = 32;
constexpr uint64_t CODE_ENTRY_OFFSET = 24;
constexpr uint64_t ADDRESS_SPACE = 0x100000000ull + 0x10000;

extern uint8_t *memory;

inline uint64_t &word(uint64_t address)
{
	return *reinterpret_cast<uint64_t *>(memory + address);
}
inline uint32_t &word32(uint64_t address)
{
	return *reinterpret_cast<uint32_t *>(memory + address);
}
inline uint16_t &half(uint64_t address)
{
	return *reinterpret_cast<uint16_t *>(memory + address);
}
inline uint8_t &byte_at(uint64_t address)
{
	return memory[address];
}
inline double real_at(uint64_t address)
{
	double d;
	std::memcpy(&d, memory + address, 8);
	return d;
}
inline void set_real_at(uint64_t address, double d)
{
	std::memcpy(memory + address, &d, 8);
}
inline float float_at(uint64_t address)
{
	float f;
	std::memcpy(&f, memory + address, 4);
	return f;
}
inline void set_float_at(uint64_t address, float f)
{
	std::memcpy(memory + address, &f, 4);
}

inline uint64_t real_bits(double d)
{
	uint64_t w;
	std::memcpy(&w, &d, 8);
	return w;
}
inline double bits_real(uint64_t w)
{
	double d;
	std::memcpy(&d, &w, 8);
	return d;
}
// A 32-bit real on the B stack: its bits in the low half of the word.
inline uint64_t float_bits(float f)
{
	uint32_t w;
	std::memcpy(&w, &f, 4);
	return w;
}
inline float bits_float(uint64_t w)
{
	uint32_t low = static_cast<uint32_t>(w);
	float f;
	std::memcpy(&f, &low, 4);
	return f;
}

// Run-time routines written in C++ that ABC code reaches by label.
enum native_kind : uint16_t {
	NATIVE_NONE,
	NATIVE_HALT,
	NATIVE_CYCLE,            // __cycle__in__spine and the _c%d entries
	NATIVE_INDIRECTION,
	NATIVE_EVAL_FILL,
	NATIVE_EVAL_UPD,         // eval_upd_%d, n = arity
	NATIVE_YET_ARGS_NEEDED,  // n = arguments present, -1 for the general one
	NATIVE_AP,               // ap_%d
	NATIVE_ADD_EMPTY_NODE,   // add_empty_node_%d
	NATIVE_JMPUPD,
	NATIVE_PRINT_RESULT,
	NATIVE_PRINT_STRING,
	NATIVE_PRINT_STRING_SC,
	NATIVE_INT_TO_STRING,
	NATIVE_REAL_TO_STRING,
	NATIVE_BOOL_TO_STRING,
	NATIVE_DESCRIPTOR_NAME_TO_STRING,
	NATIVE_CHARACTERS_TO_STRING,
	NATIVE_COPY_GRAPH_TO_STRING,
	NATIVE_COPY_STRING_TO_GRAPH,
	NATIVE_STACK_OVERFLOW,
	NATIVE_INDEX_ERROR,
	NATIVE_ITOP,
	NATIVE_UNDEFINED,        // a label that is never defined
};

struct label {
	std::string name;
	int code = -1;            // instruction index of a code label
	uint64_t data = 0;        // address of a data label
	uint64_t link = 0;        // data labels: the address pushD pushes instead (name record)
	int code_id = -1;         // slot in the code address space
	native_kind native = NATIVE_NONE;
	int native_n = 0;
	int implab_entry = -1;    // .implab: the label whose code is the node entry
	// .a on the block the label starts: the entry with all arguments
	int apply_entry = -1;
	int apply_empty_nodes = 0;
	bool defined = false;
};

extern std::vector<label> labels;
int find_label(const std::string &name); // enters it when absent

struct instruction {
	uint16_t op;
	uint16_t native;
	int32_t line;
	int64_t n[7];
	int64_t i;
	double r;
	uint64_t address;  // resolved label address (descriptor, data or code)
	uint64_t address2; // second label (the code label of build and fill)
	int32_t target;    // jump target: instruction index
	int32_t label_id;
	int32_t label_id2;
	const char *text;  // strings and bit strings, owned by the program
	int32_t length;
};

extern std::vector<instruction> program;
extern int start_instruction;

uint64_t code_address(int label_id);
// -1 when the address is not a code address.
int code_label_of_address(uint64_t address);

// Addresses of the run-time's data.
struct runtime_addresses {
	uint64_t ARRAY, STRING, REAL, INT, REAL32, INT32, BOOL, CHAR;
	uint64_t EMPTY, Nil, Cons, Tuple, ind, ARRAY_constructor, FILE_, FLOAT;
	uint64_t small_integers, static_characters;
	uint64_t true_string, false_string, empty_string;
	uint64_t caf_listp, finalizer_list;
	uint64_t cycle_code, indirection_code;
	uint64_t sign_real_mask;
};
extern runtime_addresses rt;

// The heap.
extern uint64_t heap_base, heap_pointer, heap_end;
[[noreturn]] void heap_full();
inline uint64_t allocate(uint64_t words)
{
	uint64_t p = heap_pointer;
	if (words > (heap_end - p) / 8)
		heap_full();
	heap_pointer = p + 8 * words;
	return p;
}

// Stacks: the A stack grows upwards, entry n is a_stack[asp - 1 - n]; the
// B stack likewise; the C stack holds instruction indices.
extern uint64_t *a_stack, *b_stack;
extern int64_t asp, bsp, a_limit, b_limit;
extern int32_t *c_stack;
extern int64_t *c_frame_b_base; // per C stack entry: B stack base of the call, -1 unchecked
extern int64_t csp, c_limit;

// Settings of the program's command line.
constexpr uint64_t FLAG_BASIC_ONLY = 1, FLAG_TIMING = 8, FLAG_NO_RESULT = 16;
extern uint64_t runtime_flags;
extern uint64_t heap_size_setting, stack_size_setting;

// Output.
void out_bytes(const char *s, size_t n);
inline void out_text(const char *s) { out_bytes(s, std::strlen(s)); }
void out_char(char c);
void out_int(int64_t v);
void out_real(double d);
void err_text(const char *s);
std::string real_text(double d);

[[noreturn]] void end_program(int exit_code);
[[noreturn]] void runtime_error_stdout(const char *message);
[[noreturn]] void runtime_error_stderr(const char *message);
[[noreturn]] void stack_overflow();

// Loading and running.
bool load_program(const char *file_name);
// Returns when the code returns past its entry; b_base is the B stack
// height its return must leave (-1: not checked).
void run(int start, int64_t b_base = -1);
void evaluate_node(uint64_t node); // to head normal form, in place
void call_native(const instruction &in);
void print_node_graph(uint64_t node);
void evaluate_graph(uint64_t node);
uint64_t copy_graph_to_string(uint64_t node);
uint64_t copy_string_to_graph(uint64_t string);

// Nodes.
inline bool in_hnf(uint64_t node) { return (word(node) & 2) != 0; }
uint64_t new_string(const char *bytes, uint64_t length);
uint64_t new_int_node(int64_t v);
uint64_t new_char_node(int c);

} // namespace abcrun
