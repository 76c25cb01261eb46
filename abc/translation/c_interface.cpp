// Calls of C functions (ccall) and entries callable from C (centry), by the
// Windows x64 convention: the first four parameters in rcx, rdx, r8, r9 or
// xmm0..xmm3 by position, the rest in 8-byte stack slots above a 32-byte
// shadow area, the stack 16-byte aligned at the call; rbx, rbp, rdi, rsi,
// r12..r15 and xmm6..xmm15 survive a call, everything else does not.
//
// Both directions emit their instructions directly (fixed registers only)
// around a block end of the stack model.  rbp (A4) carries the B stack
// pointer across a C call, because the convention preserves it.  When C may
// run generated code again (the G prefix, and every centry entry), the
// abstract machine's A5, A6 and D7 travel through the thread-local block
// (+40, +24, +32), whose address LOADTLS finds through tlsp_tls_index.
#include "abi/contract.h"
#include "abc/translation/block_ends.h"
#include "abc/translation/blocks.h"
#include "abc/translation/code_labels.h"
#include "abc/translation/labels.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "graph/instructions.h"

#include <cstdio>
#include <cstring>

// The run-time labels are looked up on each use: the label table is the only
// state, and it is rebuilt for every run.
static label *tls_index_label()
{
	return enter_label("tlsp_tls_index", LABEL_IMPORTED);
}

// 'S' string, 'i' integer array, 'r' real array.
static label *to_node_label(char kind)
{
	switch (kind) {
	case 'S': return runtime_label(RL_string_to_string_node);
	case 'i': return runtime_label(RL_int_array_to_node);
	default: return runtime_label(RL_real_array_to_node);
	}
}

static parameter reg(int32_t r) { return p_register(r); }
static parameter ind(int32_t offset, int32_t r) { return p_indirect(offset, r); }
static parameter imm(int64_t v) { return p_immediate(v); }
static parameter freg(int32_t f) { return p_float_register(f); }

static void load_thread_state()
{
	i_op2(LOADTLS, p_label(tls_index_label()), reg(REGISTER_A3));
	i_move_id_r(tb_saved_a_stack_pointer, REGISTER_A3, REGISTER_A5);
	i_move_id_r(tb_saved_free_words, REGISTER_A3, REGISTER_D7);
	i_move_id_r(tb_saved_heap_pointer, REGISTER_A3, REGISTER_A6);
}

// ---- ccall ----

// Type strings have at most 200 characters, C names the reader's label limit.
constexpr int MAX_C_LETTERS = 256;
constexpr int MAX_NAME_LENGTH = 4096;

struct c_argument {
	char letter;              // I p R r T S s A F O
	int32_t b_index;          // among the B arguments, -1 for A arguments
	const char *loads;        // F, O: the * and [n] group
	int32_t loads_length;
};

struct c_result {
	char letter;              // I p R T S V, or 'i'/'r' for Ai/Ar
};

struct c_call {
	const char *name;
	bool save_state;          // G
	c_argument arguments[MAX_C_LETTERS];
	int32_t n_arguments;
	c_result results[MAX_C_LETTERS];
	int32_t n_results;
	int32_t first_out;        // index of the first out-parameter in results
	char return_letter;       // I p R S i r V
	int32_t a_argument_bytes;
	int32_t b_argument_bytes;
	int32_t v;                // leading integer arguments in D registers
	int32_t g;                // kept integer words below them, also in D registers
	int32_t memory_bytes;
	int32_t out_bytes;
	int32_t area;             // o
	int32_t n;                // parameter positions
};

[[noreturn]] static void ccall_error(const c_call &c)
{
	fatal_error("Error in ccall of '%s'", c.name);
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Cuts a stdcall "@n" decoration off the name in place.
static void strip_stdcall_suffix(char *name)
{
	char *at = std::strrchr(name, '@');
	if (at == nullptr || at == name || at[1] == '\0')
		return;
	for (const char *p = at + 1; *p != '\0'; p++)
		if (!is_digit(*p))
			return;
	*at = '\0';
}

static bool is_out_letter(char letter)
{
	return letter == 'I' || letter == 'p' || letter == 'R' || letter == 'S' || letter == 'i' || letter == 'r';
}

static bool is_a_out(char letter)
{
	return letter == 'S' || letter == 'i' || letter == 'r';
}

// Checks the type string and derives the counts.  T is accepted by the
// syntax but can be passed nowhere; F takes no parameter position (its word
// is only the address to call), O is passed as the object pointer and its
// function is loaded through it.
static void parse_ccall_type(c_call &c, const char *s, int length)
{
	int i = 0;
	bool kept_stop = false;   // an R or T met: no kept words in registers
	int32_t b_index = 0;
	bool seen_function = false;
	while (i < length && s[i] != ':' && s[i] != '-') {
		char letter = s[i++];
		c_argument a{letter, -1, nullptr, 0};
		switch (letter) {
		case 'I': case 'p':
			a.b_index = b_index++;
			break;
		case 'R': case 'r': case 'T':
			kept_stop = true;
			a.b_index = b_index++;
			break;
		case 'S': case 's': case 'A':
			break;
		case 'F': case 'O':
			if (seen_function)
				ccall_error(c);
			seen_function = true;
			a.b_index = b_index++;
			a.loads = s + i;
			while (i < length && (s[i] == '*' || s[i] == '[')) {
				if (s[i++] == '*')
					continue;
				if (i >= length || !is_digit(s[i]))
					ccall_error(c);
				while (i < length && is_digit(s[i]))
					i++;
				if (i >= length || s[i] != ']')
					ccall_error(c);
				i++;
			}
			a.loads_length = int32_t(s + i - a.loads);
			break;
		default:
			ccall_error(c);
		}
		if (c.n_arguments >= MAX_C_LETTERS)
			ccall_error(c);
		c.arguments[c.n_arguments++] = a;
	}
	if (i >= length)
		ccall_error(c);
	char separator = s[i++];
	int result_start = i;
	while (i < length && s[i] != ':') {
		char letter = s[i++];
		switch (letter) {
		case 'I': case 'p': case 'S':
			break;
		case 'R': case 'T':
			kept_stop = true;
			break;
		case 'A':
			if (i >= length || (s[i] != 'i' && s[i] != 'r'))
				ccall_error(c);
			letter = s[i++];
			break;
		case 'V':
			if (i - 1 != result_start || i >= length)
				ccall_error(c);
			break;
		default:
			ccall_error(c);
		}
		if (c.n_results >= MAX_C_LETTERS)
			ccall_error(c);
		c.results[c.n_results++] = c_result{letter};
	}
	int32_t kept_integers = 0;
	if (i < length) {
		if (i == result_start || i + 1 >= length)
			ccall_error(c);
		for (i++; i < length; i++)
			switch (s[i]) {
			case 'I': case 'p':
				if (!kept_stop)
					kept_integers++;
				break;
			case 'R': case 'T':
				kept_stop = true;
				break;
			case 'A': case 'S':
				break;
			default:
				ccall_error(c);
			}
	}

	if (separator == ':' || c.n_results == 1) {
		c.return_letter = c.n_results > 0 ? c.results[0].letter : 'V';
		c.first_out = 1;
	} else {
		c.return_letter = 'V';
		c.first_out = 0;
	}

	int budget = integer_register_budget();
	for (int32_t k = 0; k < c.n_arguments; k++) {
		const c_argument &a = c.arguments[k];
		if (a.letter == 'S' || a.letter == 's' || a.letter == 'A')
			c.a_argument_bytes += 8;
		else
			c.b_argument_bytes += a.letter == 'T' ? 4 : 8;
	}
	for (int32_t k = 0; k < c.n_arguments; k++) {
		char l = c.arguments[k].letter;
		if (l == 'R' || l == 'r' || l == 'T')
			break;
		if ((l == 'I' || l == 'p' || l == 'F' || l == 'O') && c.v < budget)
			c.v++;
	}
	c.g = c.v >= budget ? 0 : kept_integers < budget - c.v ? kept_integers : budget - c.v;
	c.memory_bytes = c.b_argument_bytes - 8 * c.v;
	for (int32_t k = c.first_out; k < c.n_results; k++)
		c.out_bytes += c.results[k].letter == 'T' ? 4 : 8;
	c.area = c.memory_bytes > c.out_bytes ? c.memory_bytes : c.out_bytes;
	// Every argument counts, F included: its position stays empty (the
	// lowest one when F comes first, else the arguments before it move up
	// by one).  A ':' with no letters after it is a call without a result
	// or out-parameters.
	int32_t outs = c.n_results > c.first_out ? c.n_results - c.first_out : 0;
	c.n = c.n_arguments + outs;
}

// Parameter position k by the convention; positions 4 and up are pushed
// (the last first), so A0 and FP4 are free as scratch while they are made.
static void pass_integer(int32_t position, parameter source, opcode op = MOVE)
{
	if (position < 4) {
		i_op2(op, source, reg(address_register(position)));
		return;
	}
	i_op2(op, source, reg(REGISTER_A0));
	i_move_r_pd(REGISTER_A0);
}

static void emit_loads_through(const c_call &c, int32_t r, const char *loads, int32_t length)
{
	for (int32_t i = 0; i < length;) {
		if (loads[i] == '*') {
			i_move_id_r(0, r, r);
			i++;
			continue;
		}
		int32_t offset = 0;
		for (i++; i < length && is_digit(loads[i]); i++) {
			offset = offset * 10 + (loads[i] - '0');
			if (offset > 0x7FFFFFFF / 10)
				ccall_error(c);
		}
		i++;   // ]
		i_move_id_r(offset, r, r);
	}
}

static char function_argument_letter(const c_call &c)
{
	for (int32_t k = 0; k < c.n_arguments; k++)
		if (c.arguments[k].letter == 'F' || c.arguments[k].letter == 'O')
			return c.arguments[k].letter;
	return 0;
}

// The checks that the syntax of the type string leaves: letters that cannot
// be passed or returned, and F and O words that are not in registers.
static void check_ccall_type(const c_call &c)
{
	for (int32_t k = 0; k < c.n_arguments; k++)
		if (c.arguments[k].letter == 'T')
			ccall_error(c);
	for (int32_t k = c.first_out; k < c.n_results; k++)
		if (!is_out_letter(c.results[k].letter))
			ccall_error(c);
	switch (c.return_letter) {
	case 'I': case 'p': case 'R': case 'S': case 'i': case 'r': case 'V': break;
	default: ccall_error(c);
	}
	for (int32_t k = 0; k < c.n_arguments; k++) {
		const c_argument &a = c.arguments[k];
		if ((a.letter == 'F' || a.letter == 'O') && a.b_index >= c.v)
			ccall_error(c);
	}
}

// The kept words below the arguments go to the machine stack, then room for
// the out-parameters that the B arguments in memory do not give.
static void store_kept_words(const c_call &c)
{
	for (int32_t k = 0; k < c.g; k++)
		i_move_r_id(data_register(k), -8 * (k + 1), REGISTER_A7);
	if (c.g > 0)
		i_sub_i_r(8 * c.g, REGISTER_A7);
	if (c.memory_bytes < c.out_bytes)
		i_sub_i_r(c.out_bytes - c.memory_bytes, REGISTER_A7);
}

// With G the stack and heap pointers go to the thread block, which the C
// side may read and change.
static void save_thread_state(const c_call &c)
{
	if (!c.save_state)
		return;
	i_move_r_id(REGISTER_A5, tb_saved_a_stack_pointer, REGISTER_A3);
	i_move_r_id(REGISTER_A6, tb_saved_heap_pointer, REGISTER_A3);
	i_move_r_id(REGISTER_D7, tb_saved_free_words, REGISTER_A3);
}

// A4 keeps the machine stack pointer of the argument area; the stack is
// aligned to 16 bytes at the call, and without G the thread block pointer
// is kept just above the aligned part.
static void align_machine_stack(const c_call &c)
{
	i_move_r_r(REGISTER_A7, REGISTER_A4);
	bool odd = c.n >= 4 && (c.n & 1) != 0;
	if (c.save_state) {
		if (odd) {
			i_sub_i_r(8, REGISTER_A7);
			i_op2(OR, imm(8), reg(REGISTER_A7));
		} else
			i_op2(AND, imm(-16), reg(REGISTER_A7));
	} else if (odd) {
		i_sub_i_r(24, REGISTER_A7);
		i_move_r_id(REGISTER_A3, 8, REGISTER_A7);
		i_op2(OR, imm(8), reg(REGISTER_A7));
	} else {
		i_sub_i_r(16, REGISTER_A7);
		i_move_r_id(REGISTER_A3, 0, REGISTER_A7);
		i_op2(AND, imm(-16), reg(REGISTER_A7));
	}
}

// Out-parameters: B ones from the bottom of the argument area, A ones from
// the top of the out-parameter area, so that after the call the A pointers
// lie on top (the last lowest) and the B words below them in order.  The
// last parameter positions are theirs; returns the next position down.
static int32_t pass_out_parameter_addresses(const c_call &c, int32_t position)
{
	int32_t b_slot = c.area;
	int32_t a_slot = c.area - c.out_bytes;
	for (int32_t k = c.n_results - 1; k >= c.first_out; k--) {
		int32_t slot;
		if (is_a_out(c.results[k].letter)) {
			slot = a_slot;
			a_slot += 8;
		} else {
			b_slot -= 8;
			slot = b_slot;
		}
		pass_integer(--position, ind(slot, REGISTER_A4), LEA);
	}
	return position;
}

// The arguments, the last first, into the parameter positions below
// position; the register of F or O goes to *call_register.  Returns the
// position left (1 when F took none, else 0).
static int32_t pass_arguments(const c_call &c, int32_t position, int32_t *call_register)
{
	int32_t a_offset = -c.a_argument_bytes;
	for (int32_t k = c.n_arguments - 1; k >= 0; k--) {
		const c_argument &a = c.arguments[k];
		// B arguments in D registers: the first (top) word in the highest.
		int32_t d = data_register(c.g + c.v - 1 - a.b_index);
		int32_t memory_slot = c.area - c.memory_bytes + 8 * (a.b_index - c.v);
		switch (a.letter) {
		case 'I': case 'p':
			--position;
			if (a.b_index < c.v)
				pass_integer(position, reg(d));
			else
				pass_integer(position, ind(memory_slot, REGISTER_A4));
			break;
		case 'R':
			--position;
			if (position < 4)
				i_op2(FMOVE, ind(memory_slot, REGISTER_A4), freg(position));
			else
				pass_integer(position, ind(memory_slot, REGISTER_A4));
			break;
		case 'r':
			--position;
			if (position < 4)
				i_op2(FMOVED2S, ind(memory_slot, REGISTER_A4), freg(position));
			else {
				i_op2(FMOVED2S, ind(memory_slot, REGISTER_A4), freg(4));
				i_op2(FMOVES, freg(4), ind(-8, REGISTER_A7));
				i_sub_i_r(8, REGISTER_A7);
			}
			break;
		case 'S': case 's': case 'A': {
			--position;
			int32_t r = position < 4 ? address_register(position) : REGISTER_A0;
			i_move_id_r(a_offset, REGISTER_A5, r);
			i_add_i_r(a.letter == 'S' ? 8 : a.letter == 's' ? 16 : 24, r);
			if (position >= 4)
				i_move_r_pd(REGISTER_A0);
			a_offset += 8;
			break;
		}
		case 'O':
			pass_integer(--position, reg(d));
			[[fallthrough]];
		case 'F':
			*call_register = d;
			emit_loads_through(c, d, a.loads, a.loads_length);
			break;
		default:
			ccall_error(c);
		}
	}
	return position;
}

// After the call: the machine stack back to the out-parameters, the thread
// block pointer (and with G the pointers the C side may have moved) back,
// the A arguments popped.
static void restore_after_call(const c_call &c)
{
	int32_t kept_out = c.area - c.out_bytes;
	if (kept_out == 0)
		i_move_r_r(REGISTER_A4, REGISTER_A7);
	else
		i_lea_id_r(kept_out, REGISTER_A4, REGISTER_A7);
	if (c.save_state) {
		i_op2(LOADTLS, p_label(tls_index_label()), reg(REGISTER_A3));
		i_move_id_r(tb_saved_a_stack_pointer, REGISTER_A3, REGISTER_A5);
		i_move_id_r(tb_saved_free_words, REGISTER_A3, REGISTER_D7);
		i_move_id_r(tb_saved_heap_pointer, REGISTER_A3, REGISTER_A6);
	} else
		i_move_id_r(-16, REGISTER_A4, REGISTER_A3);
	if (c.a_argument_bytes > 0)
		i_sub_i_r(c.a_argument_bytes, REGISTER_A5);
}

// The out-parameters as stack words: A ones made nodes and pushed, B
// integers sign-extended from C's 32-bit int in place.
static void take_out_parameters(const c_call &c)
{
	for (int32_t k = c.n_results - 1; k >= c.first_out; k--) {
		char l = c.results[k].letter;
		if (!is_a_out(l))
			continue;
		i_move_pi_r(REGISTER_A0);
		i_jsr_l(to_node_label(l));
		i_move_r_id(REGISTER_A0, 0, REGISTER_A5);
		i_add_i_r(8, REGISTER_A5);
	}
	int32_t b_out = 0;
	for (int32_t k = c.first_out; k < c.n_results; k++) {
		char l = c.results[k].letter;
		if (is_a_out(l))
			continue;
		if (l == 'I') {
			i_op2(LOADSQB, ind(8 * b_out, REGISTER_A7), reg(REGISTER_A4));
			i_move_r_id(REGISTER_A4, 8 * b_out, REGISTER_A7);
		}
		b_out++;
	}
}

// The function's result, and the block after the call that receives it.
static void take_result_and_continue(const c_call &c)
{
	int32_t a_entries = 0, b_entries = 0;
	uint32_t *types = nullptr;
	switch (c.return_letter) {
	case 'I':
		i_op2(LOADSQB, reg(REGISTER_D0), reg(REGISTER_D0));
		b_entries = 1;
		break;
	case 'p':
		b_entries = 1;
		break;
	case 'R':
		// Without float registers the continuation expects the double in
		// B-stack memory, where C does not leave it.
		if (!float_registers_flag) {
			i_op2(FMOVE, freg(0), ind(-8, REGISTER_A7));
			i_sub_i_r(8, REGISTER_A7);
		}
		b_entries = 1;
		types = new_b_types(1, true);
		set_b_type(types, 0, true, true);
		break;
	case 'S': case 'i': case 'r':
		i_move_r_r(REGISTER_D0, REGISTER_A0);
		i_jsr_l(to_node_label(c.return_letter));
		a_entries = 1;
		break;
	default:
		break;
	}
	close_block();
	falls_through = true;
	call_just_ended = false;
	enter_block_with_layout(a_entries, b_entries, types);
}

void translate_ccall(const char *c_name, const char *type, int length)
{
	c_call c;
	std::memset(&c, 0, sizeof c);
	char name[MAX_NAME_LENGTH + 1];
	std::snprintf(name, sizeof name, "%s", c_name);
	c.name = name;
	int start = 0;
	if (start < length && type[start] == 'G') {
		c.save_state = true;
		start++;
	}
	if (start < length && type[start] == 'P') {
		strip_stdcall_suffix(name);
		start++;
	}
	parse_ccall_type(c, type + start, length - start);
	check_ccall_type(c);
	label *function = c.name[0] != '\0' ? enter_label(c.name, 0) : nullptr;
	char function_letter = function_argument_letter(c);
	bool calls_register = function_letter != 0;
	if (function == nullptr && !calls_register)
		ccall_error(c);

	pending_d.present = false;
	end_block_jump(0, c.v + c.g, nullptr);
	store_kept_words(c);
	save_thread_state(c);
	align_machine_stack(c);
	int32_t position = pass_out_parameter_addresses(c, c.n);
	int32_t call_register = 0;
	position = pass_arguments(c, position, &call_register);
	if (position != (function_letter == 'F' ? 1 : 0))
		internal_error("translate_ccall");

	i_sub_i_r(32, REGISTER_A7);
	if (calls_register)
		i_op1(JSR, reg(call_register));
	else
		i_jsr_l(function);
	restore_after_call(c);
	take_out_parameters(c);
	take_result_and_continue(c);
}

// ---- centry ----

struct c_entry {
	const char *name;
	char arguments[MAX_C_LETTERS];    // I R S i r
	int32_t u;
	char results[MAX_C_LETTERS];      // [0] the main result (V for none)
	int32_t n_results;
	int32_t d, e;
};

[[noreturn]] static void centry_error(const c_entry &c)
{
	fatal_error("Error in c entry of '%s'", c.name);
}

static void parse_centry_type(c_entry &c, const char *s, int length)
{
	int i = 0;
	if (i < length && s[i] == 'P')
		i++;
	auto letter_at = [&](bool main) -> char {
		char l = s[i++];
		switch (l) {
		case 'I': case 'R': case 'S':
			return l;
		case 'A':
			if (i >= length || (s[i] != 'i' && s[i] != 'r'))
				centry_error(c);
			return s[i++];
		case 'V':
			if (main)
				return l;
			[[fallthrough]];
		default:
			centry_error(c);
		}
	};
	while (i < length && s[i] != ':') {
		if (c.u >= MAX_C_LETTERS)
			centry_error(c);
		char l = letter_at(false);
		c.arguments[c.u++] = l;
		if (l == 'I' || l == 'R')
			c.e++;
		else
			c.d++;
	}
	if (i >= length)
		centry_error(c);
	i++;
	c.results[0] = i < length ? letter_at(true) : 'V';
	c.n_results = 1;
	while (i < length) {
		if (c.n_results >= MAX_C_LETTERS)
			centry_error(c);
		c.results[c.n_results++] = letter_at(false);
	}
	if (c.results[0] == 'V' && c.n_results == 1)
		centry_error(c);
}

// Entry frame offsets above A7 after the prologue: xmm6 to xmm15 whole
// (the convention preserves all 128 bits) at 144, 128, ..., 0, then the
// integer registers, the return address at 224 and the caller's parameter
// slots.
constexpr int32_t ENTRY_FRAME_BYTES = 224;
constexpr int32_t ENTRY_PARAMETERS = 232;
constexpr int32_t ENTRY_XMM6 = 144;

struct saved_register {
	int32_t r;
	int32_t offset;
};
static const saved_register entry_saved_registers[] = {
	{REGISTER_A5, 216}, {REGISTER_A6, 208}, {REGISTER_D7, 160}, {REGISTER_D1, 200},
	{REGISTER_A4, 192}, {REGISTER_D4, 184}, {REGISTER_D5, 176}, {REGISTER_D6, 168},
};

static int32_t parameter_slot(int32_t position)
{
	return ENTRY_PARAMETERS + 8 * position;
}

// The entry's own block: the callee-saved registers (xmm6 to xmm15 whole,
// the convention preserves all 128 bits), the parameter registers in their
// home slots when they are read later, and with A arguments the thread state
// and the arguments as nodes on the A stack.
static void translate_entry_block(const c_entry &c, label *entry)
{
	set_label_layout(entry, 0, 0, nullptr);
	generate_code_for_previous_blocks();
	if (first_instruction != nullptr)
		close_block();
	else
		clear_stack_state();
	pending_d.present = false;
	pending_o.present = false;
	current_block->block_flags = BLOCK_DECLARED_ENTRY;

	i_sub_i_r(ENTRY_FRAME_BYTES, REGISTER_A7);
	for (const saved_register &s : entry_saved_registers)
		i_move_r_id(s.r, s.offset, REGISTER_A7);
	for (int32_t f = 6; f <= 15; f++)
		i_op2(FMOVEX, freg(f), ind(ENTRY_XMM6 - 16 * (f - 6), REGISTER_A7));
	if (c.d > 0)
		for (int32_t k = 0; k < c.u && k < 4; k++) {
			if (c.arguments[k] == 'R')
				i_op2(FMOVE, freg(k), ind(parameter_slot(k), REGISTER_A7));
			else
				i_move_r_id(address_register(k), parameter_slot(k), REGISTER_A7);
		}
	for (int32_t k = c.u; k < c.u + c.n_results - 1 && k < 4; k++)
		i_move_r_id(address_register(k), parameter_slot(k), REGISTER_A7);
	if (c.d > 0) {
		load_thread_state();
		for (int32_t k = c.u - 1; k >= 0; k--) {
			char l = c.arguments[k];
			if (l == 'I' || l == 'R')
				continue;
			i_move_id_r(parameter_slot(k), REGISTER_A7, REGISTER_A0);
			i_jsr_l(to_node_label(l));
			i_move_r_id(REGISTER_A0, 0, REGISTER_A5);
			i_add_i_r(8, REGISTER_A5);
		}
	}
	add_label_to_block(current_block, entry);
	close_block();
	falls_through = true;
}

// The call block: the B arguments, the first on top, then the jsr to the
// ABC function.  Returns the block.
static basic_block *translate_entry_call(const c_entry &c, const char *abc_label)
{
	uint32_t *types = new_b_types(c.e, true);
	int32_t word = c.e;
	for (int32_t k = c.u - 1; k >= 0; k--) {
		char l = c.arguments[k];
		if (l != 'I' && l != 'R')
			continue;
		word--;
		node *value;
		if (c.d == 0 && k < 4) {
			if (l == 'I') {
				value = new_node(gregister_node, 0, 1);
				value->slots[0].i = address_register(k);
			} else
				value = new_unary(fromf_node, new_fregister(k));
		} else if (l == 'I')
			value = new_load(parameter_slot(k), REGISTER_A7);
		else
			value = new_unary(fromf_node, new_fload(parameter_slot(k), REGISTER_A7));
		if (l == 'R')
			set_b_type(types, word, true, true);
		push_b_value(value);
	}
	basic_block *call_block = current_block;
	pending_d.present = true;
	pending_d.a_count = c.d;
	pending_d.b_count = c.e;
	pending_d.b_types = types;
	translate_jsr(abc_label);
	call_just_ended = false;
	return call_block;
}

// Without A arguments the thread state is loaded in the call block itself,
// just before its transfer: after the allocator, and after every read of the
// parameter registers, since A3 is also the fourth parameter register.
static void load_thread_state_before_transfer(basic_block *call_block)
{
	instruction *transfer = call_block->last_instruction;
	if (transfer == nullptr)
		internal_error("translate_centry");
	instruction *saved_first = first_instruction, *saved_last = last_instruction;
	first_instruction = call_block->first_instruction;
	last_instruction = call_block->last_instruction;
	instruction *t = insert_instruction_before(transfer, LOADTLS, 2);
	t->parameters[0] = p_label(tls_index_label());
	t->parameters[1] = reg(REGISTER_A3);
	const int32_t field_offsets[3] = {tb_saved_a_stack_pointer, tb_saved_free_words, tb_saved_heap_pointer};
	const int32_t field_registers[3] = {REGISTER_A5, REGISTER_D7, REGISTER_A6};
	for (int f = 0; f < 3; f++) {
		instruction *m = insert_instruction_before(transfer, MOVE, 2);
		m->parameters[0] = ind(field_offsets[f], REGISTER_A3);
		m->parameters[1] = reg(field_registers[f]);
	}
	call_block->first_instruction = first_instruction;
	first_instruction = saved_first;
	last_instruction = saved_last;
}

// The results as the continuation receives them by the block-entry rules.
struct entry_results {
	int32_t a_results, b_results;
	uint32_t *types;
};

static entry_results count_entry_results(const c_entry &c)
{
	entry_results r{0, 0, nullptr};
	for (int32_t k = 0; k < c.n_results; k++) {
		char l = c.results[k];
		if (l == 'I' || l == 'R')
			r.b_results++;
		else if (l != 'V')
			r.a_results++;
	}
	r.types = new_b_types(r.b_results, true);
	for (int32_t k = 0, w = 0; k < c.n_results; k++)
		if (c.results[k] == 'R')
			set_b_type(r.types, w++, true, true);
		else if (c.results[k] == 'I')
			w++;
	return r;
}

// The results after the main one go through the out-parameter addresses;
// the main one stays where it came (its register in *main_register) or,
// for a real in B-stack memory, goes to FP0.  Returns whether A6 and D7
// were saved in the thread block first, which results in memory need.
static bool store_entry_results(const c_entry &c, const entry_results &results, int32_t *main_register)
{
	b_register_layout layout = layout_b_registers(results.b_results, results.types, integer_register_budget());
	int32_t a_registers = results.a_results < 3 ? results.a_results : 3;
	int32_t memory_words = 0;
	for (int32_t w = 0; w < results.b_results; w++) {
		int32_t r;
		if (b_word_place_of(layout, w, &r) != B_INTEGER_REGISTER &&
		    b_word_place_of(layout, w, &r) != B_DOUBLE_REGISTER)
			memory_words++;
	}
	// Results in memory need a scratch register; A6 and D7 are saved in the
	// thread-local block first, so rdi serves.
	bool early_state_store = memory_words > 0 || results.a_results > 3;
	if (early_state_store) {
		i_move_r_id(REGISTER_A6, tb_saved_heap_pointer, REGISTER_A3);
		i_move_r_id(REGISTER_D7, tb_saved_free_words, REGISTER_A3);
	}
	int32_t a_index = 0, b_index = 0, memory_index = 0;
	for (int32_t k = 0; k < c.n_results; k++) {
		char l = c.results[k];
		if (l == 'V')
			continue;
		bool is_b = l == 'I' || l == 'R';
		int32_t r = 0;
		b_word_place place = B_MEMORY;
		if (is_b)
			place = b_word_place_of(layout, b_index++, &r);
		else
			a_index++;
		if (k == 0) {
			*main_register = is_b ? r : address_register(a_registers - 1);
			if (is_b && place != B_INTEGER_REGISTER && place != B_DOUBLE_REGISTER) {
				// Without float registers a real result comes back in
				// B-stack memory; it is the first memory word.  Nothing
				// else uses FP0 here, since no real is in a register then.
				if (l != 'R')
					fatal_error("error in centry");
				i_op2(FMOVE, ind(8 * memory_index++, REGISTER_A7), freg(0));
			}
			continue;
		}
		i_move_id_r(parameter_slot(c.u + k - 1) + 8 * memory_words, REGISTER_A7, REGISTER_A4);
		if (l == 'I') {
			if (place == B_INTEGER_REGISTER)
				i_move_r_id(data_register(r), 0, REGISTER_A4);
			else {
				i_move_id_r(8 * memory_index++, REGISTER_A7, REGISTER_A6);
				i_move_r_id(REGISTER_A6, 0, REGISTER_A4);
			}
		} else if (l == 'R') {
			if (place == B_DOUBLE_REGISTER)
				i_op2(FMOVE, freg(r), ind(0, REGISTER_A4));
			else {
				i_op2(FMOVE, ind(8 * memory_index++, REGISTER_A7), freg(15));
				i_op2(FMOVE, freg(15), ind(0, REGISTER_A4));
			}
		} else {
			int32_t a = REGISTER_A6;
			if (a_index <= a_registers)
				a = address_register(a_registers - a_index);
			else {
				i_sub_i_r(8, REGISTER_A5);
				i_move_id_r(0, REGISTER_A5, REGISTER_A6);
			}
			i_add_i_r(l == 'S' ? 8 : 24, a);
			i_move_r_id(a, 0, REGISTER_A4);
		}
	}
	if (memory_words > 0)
		i_add_i_r(8 * memory_words, REGISTER_A7);
	return early_state_store;
}

// The main result in C's result register.
static void return_main_result(const c_entry &c, int32_t main_register)
{
	switch (c.results[0]) {
	case 'I':
		if (main_register != 0)
			i_move_r_r(data_register(main_register), REGISTER_D0);
		break;
	case 'R':
		if (main_register != 0)
			i_op2(FMOVE, freg(main_register), freg(0));
		break;
	case 'S':
		i_lea_id_r(8, main_register, REGISTER_D0);
		break;
	case 'i': case 'r':
		i_lea_id_r(24, main_register, REGISTER_D0);
		break;
	default:
		break;
	}
}

// The thread state back to the thread block, the callee-saved registers
// back, and the return to C.
static void restore_and_return(bool early_state_store)
{
	i_move_r_id(REGISTER_A5, tb_saved_a_stack_pointer, REGISTER_A3);
	if (!early_state_store) {
		i_move_r_id(REGISTER_A6, tb_saved_heap_pointer, REGISTER_A3);
		i_move_r_id(REGISTER_D7, tb_saved_free_words, REGISTER_A3);
	}
	for (const saved_register &s : entry_saved_registers)
		i_move_id_r(s.offset, REGISTER_A7, s.r);
	for (int32_t f = 6; f <= 15; f++)
		i_op2(FMOVEX, ind(ENTRY_XMM6 - 16 * (f - 6), REGISTER_A7), freg(f));
	i_add_i_r(ENTRY_FRAME_BYTES, REGISTER_A7);
	i_rts();
}

void translate_centry(const char *c_name, const char *abc_label, const char *type, int length)
{
	c_entry c;
	std::memset(&c, 0, sizeof c);
	c.name = c_name;
	parse_centry_type(c, type, length);

	label *entry = enter_label(c_name, LABEL_EXPORTED | LABEL_DEFINED);
	translate_entry_block(c, entry);
	basic_block *call_block = translate_entry_call(c, abc_label);

	// The continuation receives the results by the block-entry rules.
	entry_results results = count_entry_results(c);
	enter_block_with_layout(results.a_results, results.b_results, results.types);
	generate_code_for_previous_blocks();
	if (c.d == 0)
		load_thread_state_before_transfer(call_block);
	int32_t main_register = 0;
	bool early_state_store = store_entry_results(c, results, &main_register);
	return_main_result(c, main_register);
	restore_and_return(early_state_store);
	clear_stack_state();
	close_block();
	falls_through = false;
}
