// Result printing, the text forms of basic values and the run-time errors.
//
// The graph printer keeps every node it still needs in A stack slots above
// the saved A stack pointer, so that a collection during the evaluation of
// an argument finds and updates them; a node is always re-read from its slot
// after anything that may evaluate.
#include "runtime.h"
#include "real_functions.h"
#include <windows.h>
#include <cmath>
#include <cstdio>
#include <cstring>

// Turns evaluated graphs and basic values into text on standard output, and ends the program on
// run-time errors. rt_print_result hands the top A stack slot to print_graph, which evaluates the
// node, picks a form by its descriptor and recurses through print_argument, print_list,
// print_fields and print_array. Punctuation and names go through out_sc, which both the silent
// mode and print_basic_only_flag suppress, while numbers, truth values and string contents depend
// on the silent mode alone. The other rt_ entries take their operands from the saved registers and
// share the same text helpers.
extern "C" word print_basic_only_flag;

void write_integer_text(long long value, char *out)
{
	// The longest magnitude has 19 digits; they are produced last digit first and copied out in
	// reverse.
	char digits[24];
	int n = 0;
	// Negating as unsigned keeps the most negative value correct: its magnitude 2^63 does not fit
	// a signed long long.
	unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
	// The test comes after the body so that 0 still yields one digit.
	do {
		digits[n++] = char('0' + v % 10);
		v /= 10;
	} while (v);
	if (value < 0)
		*out++ = '-';
	while (n)
		*out++ = digits[--n];
	*out = 0;
}

// 15 significant digits; fixed form for exponents -4..14, else scientific.
void write_real_text(double value, char *out)
{
	if (std::isnan(value)) {
		std::strcpy(out, "#NAN");
		return;
	}
	// The sign is written before the infinity test, so negative infinity becomes "-#INF". Minus
	// zero is not below 0 and prints as "0".
	if (value < 0) {
		*out++ = '-';
		value = -value;
	}
	if (std::isinf(value)) {
		std::strcpy(out, "#INF");
		return;
	}
	if (value == 0) {
		std::strcpy(out, "0");
		return;
	}
	char scientific[40];
	// Rounding happens before the form is chosen, so a carry shows in the exponent:
	// 999999999999999.9 becomes 1.00000000000000e+15 here and prints as "1e+15", not as 15 fixed
	// digits.
	std::snprintf(scientific, sizeof scientific, "%.14e", value);
	char digits[16];
	int nd = 0;
	const char *s = scientific;
	// Keeps only the digits, 15 of them, whatever the decimal separator is, and stops with s at
	// the 'e' that precedes the exponent.
	for (; *s && *s != 'e'; ++s)
		if (*s >= '0' && *s <= '9')
			digits[nd++] = *s;
	int e = std::atoi(s + 1);
	// Drops trailing zeros but keeps one digit; 1200 leaves "12" with e = 3.
	while (nd > 1 && digits[nd - 1] == '0')
		--nd;
	// Scientific form, such as 1.5e+20. The exponent has at least two digits, so 0.00001 gives
	// "1e-05", and a third only from 100 on.
	if (e > 14 || e < -4) {
		*out++ = digits[0];
		if (nd > 1) {
			*out++ = '.';
			for (int i = 1; i < nd; ++i)
				*out++ = digits[i];
		}
		*out++ = 'e';
		*out++ = e < 0 ? '-' : '+';
		int a = e < 0 ? -e : e;
		if (a >= 100)
			*out++ = char('0' + a / 100);
		*out++ = char('0' + a / 10 % 10);
		*out++ = char('0' + a % 10);
		*out = 0;
		return;
	}
	// For 0.00123 the digits are "123" and e is -3, so two zeros follow the point before the
	// digits.
	if (e < 0) {
		*out++ = '0';
		*out++ = '.';
		for (int i = 0; i < -e - 1; ++i)
			*out++ = '0';
		for (int i = 0; i < nd; ++i)
			*out++ = digits[i];
		*out = 0;
		return;
	}
	// The integer part takes e + 1 digits, filled up with zeros where the trimmed digits run out:
	// "12" with e = 3 gives "1200". With "125" and e = 1 the rest follows a point, "12.5".
	for (int i = 0; i <= e; ++i)
		*out++ = i < nd ? digits[i] : '0';
	if (nd > e + 1) {
		*out++ = '.';
		for (int i = e + 1; i < nd; ++i)
			*out++ = digits[i];
	}
	*out = 0;
}

// Does not return, because halt does not; callers rely on this and have no recovery path after it.
[[noreturn]] void runtime_error(const char *message, bool on_error_stream)
{
	if (on_error_stream)
		write_error_text(message);
	else
		write_output_text(message);
	halt();
}

namespace {

// A view into a name record; the length delimits the text, so no terminating zero may be assumed.
struct name_text {
	const char *characters;
	std::uint32_t length;
};

name_text name_record(word address)
{
	// A name record is a 32-bit byte count followed directly by the characters.
	const auto *r = reinterpret_cast<const std::uint32_t *>(address);
	return {reinterpret_cast<const char *>(r + 1), r[0]};
}

// A descriptor pointer (congruent 2 mod 4) or the address of a name record.
name_text descriptor_name(word p)
{
	if ((p & 3) != 2)
		return name_record(p);
	// An arity field of 256 or more marks a record, whose descriptor keeps the 32-bit address of
	// its name 6 bytes before p. For others the name record lies behind the descriptor's entries,
	// at a distance that depends on the missing arguments.
	if (descriptor_arity(p) >= 256)
		return name_record(*reinterpret_cast<const std::uint32_t *>(p - 6));
	return name_record(p + descriptor_missing_bytes(p) + 10);
}

void write_name(name_text n) { write_standard_output(n.characters, n.length); }

// For text that print_basic_only_flag turns off.
void print_sc_text(const char *text)
{
	if (!print_basic_only_flag)
		write_output_text(text);
}

void write_int(long long v)
{
	char t[32];
	write_integer_text(v, t);
	write_output_text(t);
}

void write_real(double v)
{
	char t[40];
	write_real_text(v, t);
	write_output_text(t);
}

// Prints one node without evaluating it or visiting its arguments. With sc set,
// print_basic_only_flag removes the quotes of characters and the names of constructors, but not
// the basic values themselves.
void print_symbol_node(const word *node, bool sc)
{
	word d = node[0];
	if (d == descriptor_pointer(int_descriptor))
		write_int(static_cast<long long>(node[1]));
	else if (d == descriptor_pointer(char_descriptor)) {
		char c = char(node[1]);
		bool quotes = !(sc && print_basic_only_flag);
		if (quotes)
			write_output_text("'");
		write_standard_output(&c, 1);
		if (quotes)
			write_output_text("'");
	} else if (d == descriptor_pointer(bool_descriptor))
		write_output_text((node[1] & 0xff) ? "True" : "False");
	else if (d == descriptor_pointer(real_descriptor)) {
		double v;
		std::memcpy(&v, &node[1], 8);
		write_real(v);
	} else if (d == descriptor_pointer(real32_descriptor)) {
		// The float occupies the first 4 bytes of the word. It is widened and printed with 15
		// digits, so 0.1 stored this way shows as 0.100000001490116.
		float v;
		std::memcpy(&v, &node[1], 4);
		write_real(v);
	} else if (d == descriptor_pointer(file_descriptor))
		// like a record's file field: a value, so printed even with -b
		write_output_text("File");
	else if (!(sc && print_basic_only_flag))
		write_name(descriptor_name(d));
}

// Word 1 is the length in bytes and the characters start at word 2.
void print_string_node(const word *node) { write_standard_output(reinterpret_cast<const char *>(node + 2), node[1]); }

// Argument i (from 0) of a node with k arguments or fields.
word node_argument(const word *node, unsigned k, unsigned i)
{
	// Up to two arguments lie in the node itself; from three on, word 2 points to a block with the
	// second and later ones. Argument 2 of 3 is thus word 1 of that block.
	if (k <= 2 || i == 0)
		return node[1 + i];
	return as_node(node[2])[i - 1];
}

// Silent printing still walks and evaluates the whole graph and only leaves out the text.
struct printer {
	thread_block *b;
	bool silent;
};

void out_sc(printer &pr, const char *text)
{
	if (!pr.silent)
		print_sc_text(text);
}

// Makes a node a root for the collector until the matching pop_slot. Slots must be released in
// reverse order, and the limit is checked before the store.
word *push_slot(printer &pr, word node)
{
	word *slot = as_node(pr.b->saved_a_stack_pointer);
	if (pr.b->saved_a_stack_pointer + 8 > pr.b->a_stack_base + pr.b->a_stack_bytes)
		runtime_error("Stack overflow.\n", true);
	*slot = node;
	pr.b->saved_a_stack_pointer += 8;
	return slot;
}

void pop_slot(printer &pr) { pr.b->saved_a_stack_pointer -= 8; }

void print_graph(printer &pr, word *slot);

// The argument gets a slot of its own because print_graph overwrites the slot it is given, while
// the parent is still needed for its later arguments.
void print_argument(printer &pr, word *slot, unsigned k, unsigned i)
{
	word *arg = push_slot(pr, node_argument(as_node(*slot), k, i));
	print_graph(pr, arg);
	pop_slot(pr);
}

// Expects an evaluated cons node in the slot. Moving the slot along the list keeps the stack use
// independent of its length and no longer holds the printed cells for the collector.
void print_list(printer &pr, word *slot)
{
	word nil = descriptor_pointer(nil_descriptor);
	out_sc(pr, "[");
	for (;;) {
		print_argument(pr, slot, 2, 0);
		*slot = as_node(*slot)[2];
		// The tail may be unevaluated, so its descriptor means nothing before this call. Only then
		// can nil be told from another cons, which decides between a comma and the closing
		// bracket.
		rt_evaluate_slot(pr.b, slot);
		if (as_node(*slot)[0] == nil)
			break;
		out_sc(pr, ",");
	}
	out_sc(pr, "]");
}

// Where the fields of a record are: a record node in *slot, or element
// `element` of the record array in *slot.  Fields are read afresh, since
// printing a field's graph may move the record.
struct record_fields {
	word *slot;
	bool in_array;
	word element;
	unsigned fields;
};

word field_value(const record_fields &r, unsigned i)
{
	const word *n = as_node(*r.slot);
	// Array elements lie one after another from word 3: field 1 of element 2 with 4 fields each is
	// word 3 + 8 + 1 = 12.
	if (r.in_array)
		return n[3 + r.element * r.fields + i];
	return node_argument(n, r.fields, i);
}

// Prints the fields by the type string (`i`, `c`, `r`, `b`, `f`, `a`, and
// nested unboxed tuples in parentheses), each top-level one after a " ".
// A record node's last field, when it is a pointer field, is left in the
// slot for the caller's loop instead (true: the caller owes one ")" more).
bool print_fields(printer &pr, const record_fields &r, const char *types)
{
	// i counts fields and moves only past a real field, while t also steps over parentheses.
	unsigned depth = 0, i = 0;
	bool first_in_tuple = false;
	for (const char *t = types; *t && i < r.fields; ++t) {
		char c = *t;
		if (c == ')') {
			if (depth > 0) {
				--depth;
				out_sc(pr, ")");
				first_in_tuple = false;
			}
			continue;
		}
		// A nested tuple is separated like a field, so this runs before the '(' case. The first
		// item in a tuple gets no comma.
		if (depth == 0)
			out_sc(pr, " ");
		else if (!first_in_tuple)
			out_sc(pr, ",");
		first_in_tuple = false;
		if (c == '(') {
			++depth;
			first_in_tuple = true;
			out_sc(pr, "(");
			continue;
		}
		word v = field_value(r, i);
		switch (c) {
		case 'a':
			// Only a last field outside any tuple can be handed over, since nothing but the owed
			// ")" may follow it. For an array the slot must keep the array for the remaining
			// elements.
			if (!r.in_array && depth == 0 && i + 1 == r.fields) {
				*r.slot = v;
				return true;
			}
			{
				// v is only a local copy that the collector cannot see, so the node needs a slot
				// while it is evaluated.
				word *e = push_slot(pr, v);
				print_graph(pr, e);
				pop_slot(pr);
			}
			break;
		case 'i':
			if (!pr.silent)
				write_int(static_cast<long long>(v));
			break;
		case 'c':
			out_sc(pr, "'");
			if (!pr.silent) {
				char ch = char(v);
				write_standard_output(&ch, 1);
			}
			out_sc(pr, "'");
			break;
		case 'r':
			if (!pr.silent) {
				double real;
				std::memcpy(&real, &v, 8);
				write_real(real);
			}
			break;
		case 'b':
			if (!pr.silent)
				write_output_text((v & 0xff) ? "True" : "False");
			break;
		case 'f':
			if (!pr.silent)
				write_output_text("File");
			break;
		default:
			if (!pr.silent)
				write_output_text("?");
			break;
		}
		++i;
	}
	// The loop stops once all fields are printed, before it reads trailing parentheses. With types
	// "i(ib)" and 3 fields it ends after the 'b', and the tuple is closed here.
	for (; depth > 0; --depth)
		out_sc(pr, ")");
	return false;
}

// "(" name, the fields, ")" of the record with descriptor d.
bool print_record_of(printer &pr, const record_fields &r, word d)
{
	// The type string starts 2 bytes after d; its first character is not a field and is skipped.
	const char *types = reinterpret_cast<const char *>(d + 2) + 1;
	out_sc(pr, "(");
	if (!pr.silent && !print_basic_only_flag)
		write_name(descriptor_name(d));
	if (print_fields(pr, r, types))
		return true;
	out_sc(pr, ")");
	return false;
}

// Returns true when the last field was left in the slot to be printed by
// the caller's loop (it owes one closing parenthesis more).
bool print_record(printer &pr, word *slot)
{
	word d = as_node(*slot)[0];
	return print_record_of(pr, {slot, false, 0, descriptor_arity(d) - 256}, d);
}

void print_array(printer &pr, word *slot)
{
	out_sc(pr, "{");
	// Count and element descriptor stay valid when the array moves, so one read is enough; the
	// array's address is taken again for each element.
	word count = as_node(*slot)[1];
	word elem = as_node(*slot)[2];
	for (word i = 0; i < count; ++i) {
		if (i)
			out_sc(pr, ",");
		const word *a = as_node(*slot);
		// Zero means the elements are nodes. These and records, which can have pointer fields, are
		// visited even in silent mode; other unboxed elements need no evaluation and are then
		// skipped.
		if (elem == 0) {
			word *e = push_slot(pr, a[3 + i]);
			print_graph(pr, e);
			pop_slot(pr);
		} else if (descriptor_arity(elem) >= 256) {
			// The result can be ignored: fields of an array element are never left in the slot, so
			// the ")" is already printed.
			print_record_of(pr, {slot, true, i, descriptor_arity(elem) - 256}, elem);
		} else if (pr.silent) {
		} else if (elem == descriptor_pointer(int_descriptor)) {
			write_int(static_cast<long long>(a[3 + i]));
		} else if (elem == descriptor_pointer(real_descriptor)) {
			word temporary[2] = {descriptor_pointer(real_descriptor), a[3 + i]};
			print_symbol_node(temporary, true);
		} else if (elem == descriptor_pointer(bool_descriptor)) {
			// Truth values are packed one per byte from word 3, unlike integers and reals, which
			// take a full word each.
			write_output_text(reinterpret_cast<const std::uint8_t *>(a + 3)[i] ? "True" : "False");
		} else if (elem == descriptor_pointer(int32_descriptor)) {
			// 32-bit elements are packed two to a word.
			write_int(reinterpret_cast<const std::int32_t *>(a + 3)[i]);
		} else if (elem == descriptor_pointer(real32_descriptor)) {
			write_real(reinterpret_cast<const float *>(a + 3)[i]);
		} else {
			write_output_text("?");
		}
	}
	out_sc(pr, "}");
}

// The slot must be on the A stack, and its content is used up. A last argument is handled by
// looping instead of recursing, so structures nested to the right need no deeper C++ stack; owed
// counts their missing closing parentheses.
void print_graph(printer &pr, word *slot)
{
	word owed = 0;
	const word array_node = descriptor_pointer(array_constructor_descriptor, 1);
	for (;;) {
		rt_evaluate_slot(pr.b, slot);
		const word *n = as_node(*slot);
		word d = n[0];
		unsigned k = descriptor_arity(d);
		if (d == descriptor_pointer(file_descriptor)) {
			if (!pr.silent)
				print_symbol_node(n, true);
			break;
		}
		if (k >= 256) {
			if (print_record(pr, slot)) {
				++owed;
				continue;
			}
			break;
		}
		if (d == descriptor_pointer(string_descriptor)) {
			out_sc(pr, "\"");
			if (!pr.silent)
				print_string_node(n);
			out_sc(pr, "\"");
			break;
		}
		if (d == descriptor_pointer(array_descriptor)) {
			print_array(pr, slot);
			break;
		}
		// A boxed array is a one-argument node around the real array; go on with that argument,
		// printing nothing for the wrapper.
		if (d == array_node) {
			*slot = n[1];
			continue;
		}
		// Must precede the k == 0 case, which would print the constructor's name instead of
		// brackets.
		if (d == descriptor_pointer(nil_descriptor)) {
			out_sc(pr, "[]");
			break;
		}
		if (k == 0) {
			if (!pr.silent)
				print_symbol_node(n, true);
			break;
		}
		if (d == descriptor_pointer(cons_descriptor, 2)) {
			print_list(pr, slot);
			break;
		}
		// Each argument adds 8 to a descriptor pointer, so taking off 2 + 8 * k gives the
		// descriptor's start, which tuples of every size share. A triple has tuple_descriptor +
		// 26.
		if (d - 2 - 8 * k == as_word(tuple_descriptor)) {
			out_sc(pr, "(");
			for (unsigned i = 0; i < k; ++i) {
				if (i)
					out_sc(pr, ",");
				print_argument(pr, slot, k, i);
			}
			out_sc(pr, ")");
			break;
		}
		out_sc(pr, "(");
		if (!pr.silent && !print_basic_only_flag)
			write_name(descriptor_name(d));
		// All arguments but the last recurse. The node is read again from the slot for the last
		// one, since printing the others may have moved it.
		for (unsigned i = 0; i + 1 < k; ++i) {
			out_sc(pr, " ");
			print_argument(pr, slot, k, i);
		}
		out_sc(pr, " ");
		*slot = node_argument(as_node(*slot), k, k - 1);
		++owed;
	}
	// Closes the nodes whose last argument was continued in the loop; three levels nested to the
	// right end in ")))".
	for (; owed; --owed)
		out_sc(pr, ")");
}

const word *frame_node(const register_frame *f, word register_frame::*r) { return as_node(f->*r); }

} // namespace

extern "C" {

void rt_print(thread_block *, register_frame *f) { write_output_text(reinterpret_cast<const char *>(f->rax)); }
void rt_print_sc(thread_block *, register_frame *f) { print_sc_text(reinterpret_cast<const char *>(f->rax)); }
void rt_print_char(thread_block *, register_frame *f)
{
	char c = char(f->rax);
	write_standard_output(&c, 1);
}
void rt_print_int(thread_block *, register_frame *f) { write_int(static_cast<long long>(f->rax)); }
void rt_print_real(thread_block *, register_frame *f) { write_real(frame_real(f, 0)); }
void rt_print_symbol(thread_block *, register_frame *f) { print_symbol_node(frame_node(f, &register_frame::rcx), false); }
void rt_print_symbol_sc(thread_block *, register_frame *f) { print_symbol_node(frame_node(f, &register_frame::rcx), true); }
void rt_printD(thread_block *, register_frame *f) { write_name(descriptor_name(f->rax)); }
void rt_print_string(thread_block *, register_frame *f) { print_string_node(frame_node(f, &register_frame::rcx)); }
void rt_print_string_sc(thread_block *, register_frame *f)
{
	if (!print_basic_only_flag)
		print_string_node(frame_node(f, &register_frame::rcx));
}

// The start expression's node is on top of the A stack.
void rt_print_result(thread_block *b, register_frame *)
{
	printer pr{b, (runtime_flags & FLAG_NO_RESULT) != 0};
	// The saved pointer addresses the first free slot, so the top node is 8 bytes below. Its slot
	// is used directly, without a second reference that would keep the whole result alive.
	word *slot = as_node(b->saved_a_stack_pointer - 8);
	print_graph(pr, slot);
	if (!pr.silent)
		print_sc_text("\n");
}

void rt_stack_overflow(thread_block *, register_frame *) { runtime_error("Stack overflow.\n", true); }
void rt_index_error(thread_block *, register_frame *) { runtime_error("Run Time Error: index out of range\n", false); }
void rt_cycle_in_spine(thread_block *, register_frame *)
{
	runtime_error("Run Time Warning: cycle in spine detected\n", false);
}
// rbx names the rule and rax the module, each as a descriptor pointer or a name record. The final
// piece goes through runtime_error, which ends the program.
void rt_match_error(thread_block *, register_frame *f)
{
	write_output_text("Run time error, rule '");
	write_name(descriptor_name(f->rbx));
	write_output_text("' in module '");
	write_name(descriptor_name(f->rax));
	runtime_error("' does not match\n", false);
}

// Called from the file layer by the platform's convention; r9 is not the
// thread-local block there, and halt reloads it from the slot.
void io_error(const char *message)
{
	write_error_text("IO error: ");
	write_error_text(message);
	runtime_error("\n", true);
}

// x is read before real register 0 is overwritten with the result. The expression can also use f,
// as the power function does for its second operand in register 1.
#define REAL_FUNCTION(name, expression) \
	void rt_##name(thread_block *, register_frame *f) \
	{ \
		double x = frame_real(f, 0); \
		frame_real(f, 0) = expression; \
	}
REAL_FUNCTION(acos_real, std::acos(x))
REAL_FUNCTION(asin_real, std::asin(x))
REAL_FUNCTION(atan_real, std::atan(x))
REAL_FUNCTION(cos_real, real_cos(x))
REAL_FUNCTION(sin_real, real_sin(x))
REAL_FUNCTION(tan_real, real_tan(x))
REAL_FUNCTION(exp_real, std::exp(x))
REAL_FUNCTION(ln_real, std::log(x))
REAL_FUNCTION(log10_real, std::log10(x))
REAL_FUNCTION(pow_real, std::pow(x, frame_real(f, 1)))

void rt_entier_real(thread_block *, register_frame *f) { f->rax = static_cast<word>(static_cast<long long>(std::floor(frame_real(f, 0)))); }
// Rounds up: -2.5 gives -2, where entier gives -3.
void rt_ceiling_real(thread_block *, register_frame *f) { f->rax = static_cast<word>(static_cast<long long>(std::ceil(frame_real(f, 0)))); }
// Drops the fraction towards zero, so 2.7 gives 2 and -2.7 gives -2.
void rt_truncate_real(thread_block *, register_frame *f) { f->rax = static_cast<word>(static_cast<long long>(std::trunc(frame_real(f, 0)))); }
}
