// The run-time routines that ABC code reaches by label or by the node it
// evaluates or applies: evaluation, partial application and application,
// the result printer, the string conversions, and the end of the program
// with its messages and exit codes.
#include "abcrun/abcrun.h"
#include "abcrun/opcodes.h"
#include "abcrun/semantics.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace abcrun {

#define A(n) a_stack[asp - 1 - (n)]
#define B(n) b_stack[bsp - 1 - (n)]

uint8_t *memory;
uint64_t heap_base, heap_pointer, heap_end;
uint64_t runtime_flags = FLAG_TIMING;
uint64_t heap_size_setting = 2097152, stack_size_setting = 512000;

static std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();

// Output.  Standard output is a text stream of LF-ended lines here; the
// generated program's console layer writes CR LF instead.

void out_bytes(const char *s, size_t n)
{
	std::fwrite(s, 1, n, stdout);
}

void out_char(char c)
{
	std::putc(c, stdout);
}

void out_int(int64_t v)
{
	char buffer[32];
	int n = std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
	out_bytes(buffer, n);
}

void out_real(double d)
{
	std::string s = real_text(d);
	out_bytes(s.data(), s.size());
}

static void out_sc(const char *s)
{
	if (!(runtime_flags & FLAG_BASIC_ONLY))
		out_text(s);
}

void err_text(const char *s)
{
	std::fputs(s, stderr);
}

// The end of the run: the statistics asked for, then the exit code (-1 after
// halt and the run-time errors).
void end_program(int exit_code)
{
	std::fflush(stdout);
	if (runtime_flags & FLAG_TIMING) {
		auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time)
		              .count();
		std::fprintf(stderr, "Execution: %lld.%02lld  Garbage collection: 0.00  Total: %lld.%02lld\n",
		             static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000 / 10),
		             static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000 / 10));
	}
	std::fflush(stderr);
	std::_Exit(exit_code & 255);
}

void runtime_error_stdout(const char *message)
{
	out_text(message);
	end_program(-1);
}

void runtime_error_stderr(const char *message)
{
	std::fflush(stdout);
	err_text(message);
	end_program(-1);
}

void stack_overflow()
{
	runtime_error_stderr("Stack overflow.\n");
}

void heap_full()
{
	runtime_error_stderr("Heap full.\n");
}

// Names.

static std::string name_record_text(uint64_t record)
{
	uint32_t length = word32(record);
	return std::string(reinterpret_cast<const char *>(memory + record + 4), length);
}

// The name of the symbol of a descriptor pointer: records keep the address
// of their name record before the descriptor, other symbols after their
// table of curry entries.
std::string symbol_name(uint64_t p)
{
	uint16_t arity = half(p - 2);
	if (arity >= 256)
		return name_record_text(word32(p - 2 - 4));
	return name_record_text(p + half(p) + 10);
}

static std::string name_of(uint64_t pointer)
{
	// descriptor pointers are 2 modulo 4, name records are 4-aligned
	return (pointer & 2) ? symbol_name(pointer) : name_record_text(pointer);
}

void print_descriptor_name(uint64_t pointer)
{
	std::string s = name_of(pointer);
	out_bytes(s.data(), s.size());
}

void print_symbol(uint64_t node, bool sc)
{
	uint64_t d = word(node);
	bool basic = sc && (runtime_flags & FLAG_BASIC_ONLY);
	if (d == rt.INT + 2)
		out_int(static_cast<int64_t>(word(node + 8)));
	else if (d == rt.CHAR + 2) {
		if (!basic)
			out_char('\'');
		out_char(static_cast<char>(word(node + 8)));
		if (!basic)
			out_char('\'');
	} else if (d == rt.BOOL + 2)
		out_text(byte_at(node + 8) ? "True" : "False");
	else if (d == rt.REAL + 2)
		out_real(real_at(node + 8));
	else if (!basic)
		print_descriptor_name(d);
}

// Evaluation.

static int code_index_of(uint64_t address)
{
	int id = code_label_of_address(address);
	if (id < 0) {
		std::fflush(stdout);
		std::fprintf(stderr, "abcrun: no code at address 0x%llx\n", static_cast<unsigned long long>(address));
		end_program(-1);
	}
	const label &l = labels[id];
	return l.implab_entry >= 0 ? labels[l.implab_entry].code : l.code;
}

static uint64_t evaluate(uint64_t node)
{
	if (in_hnf(node))
		return node;
	if (asp >= a_limit)
		stack_overflow();
	a_stack[asp++] = node;
	run(code_index_of(word(node)), bsp);
	return a_stack[--asp];
}

void evaluate_node(uint64_t node)
{
	evaluate(node);
}

static inline uint64_t argument(uint64_t node, uint64_t k, uint64_t i)
{
	if (i == 0 || k <= 2)
		return word(node + 8 + 8 * i);
	return word(word(node + 16) + 8 * (i - 1));
}

// Application.

static uint64_t descriptor_base(uint64_t p)
{
	return p - 2 - 8 * half(p - 2);
}

// A node of k + 1 arguments from a partial application of k and one more.
static uint64_t extend_partial_application(uint64_t f, uint64_t new_argument)
{
	uint64_t p = word(f);
	uint64_t k = half(p - 2);
	if (k == 0) {
		uint64_t node = allocate(2);
		word(node) = p + 8;
		word(node + 8) = new_argument;
		return node;
	}
	if (k == 1) {
		uint64_t node = allocate(3);
		word(node) = p + 8;
		word(node + 8) = word(f + 8);
		word(node + 16) = new_argument;
		return node;
	}
	uint64_t block = allocate(k);
	for (uint64_t i = 1; i < k; ++i)
		word(block + 8 * (i - 1)) = argument(f, k, i);
	word(block + 8 * (k - 1)) = new_argument;
	uint64_t node = allocate(3);
	word(node) = p + 8;
	word(node + 8) = word(f + 8);
	word(node + 16) = block;
	return node;
}

// A node of n arguments, the first on top of the A stack, popped.
static uint64_t build_from_stack(uint64_t descriptor_pointer, uint64_t n)
{
	if (n <= 2) {
		uint64_t node = allocate(1 + n);
		word(node) = descriptor_pointer;
		for (uint64_t i = 1; i <= n; ++i)
			word(node + 8 * i) = a_stack[--asp];
		return node;
	}
	uint64_t block = allocate(n - 1);
	uint64_t node = allocate(3);
	word(node) = descriptor_pointer;
	word(node + 8) = a_stack[--asp];
	for (uint64_t i = 0; i < n - 1; ++i)
		word(block + 8 * i) = a_stack[--asp];
	word(node + 16) = block;
	return node;
}

static void insert_empty_node(int64_t below)
{
	uint64_t node = allocate(3);
	word(node) = rt.cycle_code;
	if (asp >= a_limit)
		stack_overflow();
	for (int64_t i = 0; i < below; ++i)
		a_stack[asp - i] = a_stack[asp - 1 - i];
	a_stack[asp - below] = node;
	++asp;
}

[[noreturn]] static void not_modelled_native(const char *what)
{
	std::fflush(stdout);
	std::fprintf(stderr, "abcrun: %s is not modelled\n", what);
	end_program(-1);
}

void apply_nodes(int64_t n)
{
	while (n >= 1) {
		uint64_t f = evaluate(A(0));
		A(0) = f;
		uint64_t p = word(f);
		uint64_t missing = half(p) / 8;
		if (n >= 2 && missing == static_cast<uint64_t>(n)) {
			// All the arguments the symbol lacks: its entry with all of
			// them, the node's own arguments first, the first on top.
			--asp;
			uint64_t k = half(p - 2);
			for (uint64_t i = k; i >= 1; --i)
				a_stack[asp++] = argument(f, k, i - 1);
			uint64_t complete = p + 8 * missing;
			uint64_t lazy = word32(p + 8 * (missing - 1) + 2);
			int id = code_label_of_address(lazy);
			if (id >= 0 && labels[id].native == NATIVE_YET_ARGS_NEEDED) {
				uint64_t node = build_from_stack(complete, k + n);
				a_stack[asp++] = node;
				return;
			}
			if (id < 0 || labels[id].apply_entry < 0)
				not_modelled_native("an application without an entry for all arguments");
			if (labels[id].apply_empty_nodes > 0)
				insert_empty_node(labels[id].apply_empty_nodes);
			run(labels[labels[id].apply_entry].code, bsp);
			return;
		}
		// One argument through the curry entry, which takes the node on
		// top and the argument below it: the stack is laid out so already.
		run(code_index_of(word32(p + 2)), bsp);
		--n;
	}
}

// The result printer.

static bool is_record(uint64_t d)
{
	return half(d - 2) >= 256;
}

static void print_graph(uint64_t node, bool silent);

// Where a record's fields are: a record node, or element `element` of an
// array of unboxed records, whose fields lie in type string order.
struct record_fields {
	uint64_t node;
	bool in_array;
	uint64_t element;
	uint64_t fields;
};

static uint64_t field_value(const record_fields &r, uint64_t i)
{
	if (r.in_array)
		return word(r.node + 24 + 8 * (r.fields * r.element + i));
	return argument(r.node, r.fields, i);
}

static const char *record_types(uint64_t d)
{
	return reinterpret_cast<const char *>(memory + d + 2) + 1;
}

// The fields by the type string: each top-level field after a " ", a
// nested unboxed tuple as "(" its fields separated by "," ")".  A record
// node's last field, when it is a pointer at the top level, is handed back
// in *last_pointer for the caller's loop instead.
static void print_record_fields(const record_fields &r, const char *types, bool silent, uint64_t *last_pointer)
{
	uint64_t depth = 0, i = 0;
	bool first_in_tuple = false;
	auto punctuation = [silent](const char *text) {
		if (!silent)
			out_sc(text);
	};
	for (const char *t = types; *t != 0 && i < r.fields; ++t) {
		char c = *t;
		if (c == ')') {
			if (depth > 0) {
				--depth;
				punctuation(")");
				first_in_tuple = false;
			}
			continue;
		}
		if (depth == 0)
			punctuation(" ");
		else if (!first_in_tuple)
			punctuation(",");
		first_in_tuple = false;
		if (c == '(') {
			++depth;
			first_in_tuple = true;
			punctuation("(");
			continue;
		}
		uint64_t v = field_value(r, i++);
		switch (c) {
		case 'a':
			if (!r.in_array && depth == 0 && i == r.fields && last_pointer != nullptr) {
				*last_pointer = v;
				return;
			}
			print_graph(v, silent);
			break;
		case 'i':
			if (!silent)
				out_int(static_cast<int64_t>(v));
			break;
		case 'c':
			punctuation("'");
			if (!silent)
				out_char(static_cast<char>(v));
			punctuation("'");
			break;
		case 'r':
			if (!silent)
				out_real(bits_real(v));
			break;
		case 'b':
			if (!silent)
				out_text((v & 255) ? "True" : "False");
			break;
		case 'f':
			if (!silent)
				out_text("File");
			break;
		default:
			break;
		}
	}
	for (; depth > 0; --depth)
		punctuation(")");
}

static void print_array(uint64_t array, bool silent)
{
	uint64_t count = word(array + 8), e = word(array + 16);
	if (!silent)
		out_sc("{");
	for (uint64_t i = 0; i < count; ++i) {
		if (i > 0 && !silent)
			out_sc(",");
		if (e == 0)
			print_graph(word(array + 24 + 8 * i), silent);
		else if (e != rt.INT + 2 && e != rt.REAL + 2 && e != rt.BOOL + 2 && e != rt.INT32 + 2 &&
		         e != rt.REAL32 + 2 && is_record(e)) {
			// an unboxed element: as a record node, its fields by type
			if (!silent) {
				out_sc("(");
				if (!(runtime_flags & FLAG_BASIC_ONLY))
					print_descriptor_name(e);
			}
			print_record_fields({array, true, i, static_cast<uint64_t>(half(e - 2)) - 256}, record_types(e), silent, nullptr);
			if (!silent)
				out_sc(")");
		} else if (silent) {
		} else if (e == rt.INT + 2)
			out_int(static_cast<int64_t>(word(array + 24 + 8 * i)));
		else if (e == rt.REAL + 2)
			out_real(real_at(array + 24 + 8 * i));
		else if (e == rt.BOOL + 2)
			out_text(byte_at(array + 24 + i) ? "True" : "False");
		else if (e == rt.INT32 + 2)
			out_int(static_cast<int32_t>(word32(array + 24 + 4 * i)));
		else if (e == rt.REAL32 + 2)
			out_real(float_at(array + 24 + 4 * i));
	}
	if (!silent)
		out_sc("}");
}

// Prints (or, silent, only evaluates) a graph.  The last argument of a
// constructor is printed by the loop, owing its closing parenthesis, so
// right-nested structures need no depth.
static void print_graph(uint64_t node, bool silent)
{
	uint64_t owed = 0;
	for (;;) {
		node = evaluate(node);
		uint64_t d = word(node);
		uint64_t k = half(d - 2);
		if (k >= 256) {
			if (!silent) {
				out_sc("(");
				if (!(runtime_flags & FLAG_BASIC_ONLY))
					print_descriptor_name(d);
			}
			uint64_t last = 0;
			print_record_fields({node, false, 0, k - 256}, record_types(d), silent, &last);
			if (last != 0) {
				node = last;
				++owed;
				continue;
			}
			if (!silent)
				out_sc(")");
			break;
		}
		if (d == rt.STRING + 2) {
			if (!silent) {
				out_sc("\"");
				out_bytes(reinterpret_cast<const char *>(memory + node + 16), word(node + 8));
				out_sc("\"");
			}
			break;
		}
		if (d == rt.ARRAY + 2) {
			print_array(node, silent);
			break;
		}
		if (d == rt.ARRAY_constructor + 8 + 2) {
			node = word(node + 8);
			continue;
		}
		if (d == rt.Nil + 2) {
			if (!silent)
				out_sc("[]");
			break;
		}
		if (k == 0) {
			if (!silent)
				print_symbol(node, true);
			break;
		}
		uint64_t base = descriptor_base(d);
		if (base == rt.Cons && k == 2) {
			if (!silent)
				out_sc("[");
			for (;;) {
				print_graph(word(node + 8), silent);
				uint64_t tail = evaluate(word(node + 16));
				if (word(tail) != rt.Cons + 16 + 2)
					break;
				if (!silent)
					out_sc(",");
				node = tail;
			}
			if (!silent)
				out_sc("]");
			break;
		}
		if (base == rt.Tuple) {
			if (!silent)
				out_sc("(");
			for (uint64_t i = 0; i < k; ++i) {
				if (i > 0 && !silent)
					out_sc(",");
				print_graph(argument(node, k, i), silent);
			}
			if (!silent)
				out_sc(")");
			break;
		}
		if (!silent) {
			out_sc("(");
			if (!(runtime_flags & FLAG_BASIC_ONLY))
				print_descriptor_name(d);
		}
		for (uint64_t i = 0; i + 1 < k; ++i) {
			if (!silent)
				out_sc(" ");
			print_graph(argument(node, k, i), silent);
		}
		if (!silent)
			out_sc(" ");
		node = argument(node, k, k - 1);
		++owed;
	}
	if (!silent)
		for (; owed > 0; --owed)
			out_sc(")");
}

void print_node_graph(uint64_t node)
{
	print_graph(node, false);
}

void evaluate_graph(uint64_t node)
{
	print_graph(node, true);
}

// Natives.

static uint64_t string_of(const std::string &s)
{
	return new_string(s.data(), s.size());
}

void call_native(const instruction &in)
{
	switch (in.native) {
	case NATIVE_HALT:
		end_program(-1);
	case NATIVE_CYCLE:
		runtime_error_stdout("Run Time Warning: cycle in spine detected\n");
	case NATIVE_INDIRECTION: {
		uint64_t node = A(0);
		uint64_t target = word(node + 8);
		if (!in_hnf(target)) {
			if (word(target) == rt.cycle_code)
				runtime_error_stdout("Run Time Warning: cycle in spine detected\n");
			word(node) = rt.cycle_code;
			target = evaluate(target);
		}
		word(node) = word(target);
		word(node + 8) = word(target + 8);
		word(node + 16) = word(target + 16);
		return;
	}
	case NATIVE_EVAL_FILL: {
		uint64_t source = a_stack[--asp];
		uint64_t target = A(0);
		source = evaluate(source);
		word(target) = word(source);
		word(target + 8) = word(source + 8);
		word(target + 16) = word(source + 16);
		return;
	}
	case NATIVE_YET_ARGS_NEEDED: {
		uint64_t f = a_stack[--asp];
		uint64_t new_argument = a_stack[--asp];
		a_stack[asp++] = extend_partial_application(f, new_argument);
		return;
	}
	case NATIVE_AP:
		apply_nodes(in.n[0]);
		return;
	case NATIVE_ADD_EMPTY_NODE:
		insert_empty_node(in.n[0]);
		return;
	case NATIVE_PRINT_RESULT: {
		uint64_t node = a_stack[--asp];
		if (runtime_flags & FLAG_NO_RESULT)
			evaluate_graph(node);
		else {
			print_node_graph(node);
			out_sc("\n");
		}
		end_program(0);
	}
	case NATIVE_PRINT_STRING:
	case NATIVE_PRINT_STRING_SC: {
		if (in.native == NATIVE_PRINT_STRING_SC && (runtime_flags & FLAG_BASIC_ONLY))
			return;
		uint64_t s = A(0);
		out_bytes(reinterpret_cast<const char *>(memory + s + 16), word(s + 8));
		return;
	}
	case NATIVE_INT_TO_STRING:
		a_stack[asp++] = string_of(std::to_string(static_cast<int64_t>(b_stack[--bsp])));
		return;
	case NATIVE_REAL_TO_STRING:
		a_stack[asp++] = string_of(real_text(bits_real(b_stack[--bsp])));
		return;
	case NATIVE_BOOL_TO_STRING:
		a_stack[asp++] = (b_stack[--bsp] & 255) ? rt.true_string : rt.false_string;
		return;
	case NATIVE_DESCRIPTOR_NAME_TO_STRING:
		a_stack[asp++] = string_of(name_of(b_stack[--bsp]));
		return;
	case NATIVE_CHARACTERS_TO_STRING: {
		uint64_t address = a_stack[--asp];
		uint64_t length = b_stack[--bsp];
		a_stack[asp++] = new_string(reinterpret_cast<const char *>(memory + address), length);
		return;
	}
	case NATIVE_STACK_OVERFLOW:
		stack_overflow();
	case NATIVE_INDEX_ERROR:
		runtime_error_stdout("Run Time Error: index out of range\n");
	case NATIVE_ITOP:
		return;
	case NATIVE_COPY_GRAPH_TO_STRING:
		A(0) = copy_graph_to_string(A(0));
		return;
	case NATIVE_COPY_STRING_TO_GRAPH:
		A(0) = copy_string_to_graph(A(0));
		return;
	case NATIVE_EVAL_UPD:
		not_modelled_native("eval_upd");
	case NATIVE_JMPUPD:
		not_modelled_native("jmp_upd");
	default: {
		std::fflush(stdout);
		std::fprintf(stderr, "abcrun: undefined label %s\n", labels[in.label_id].name.c_str());
		end_program(-1);
	}
	}
}

} // namespace abcrun
