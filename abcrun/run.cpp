// The interpreter loop: one switch over the pre-decoded instructions, the
// three stacks as arrays.  Calls push the index of the next instruction on
// the C stack; run-time routines written in C++ that have to run ABC code
// again (evaluation, application, result printing) call run recursively,
// which returns when that code returns past its entry.
#include "abcrun/abcrun.h"
#include "abcrun/opcodes.h"
#include "abcrun/semantics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace abcrun {

// asp and bsp count the entries in use, so each is the index of the next free slot and the top
// lies one below it. Both stacks hold raw 64-bit words; what a word means depends on the
// instruction that uses it.
uint64_t *a_stack, *b_stack;
int64_t asp, bsp, a_limit, b_limit;
// Return addresses are indices into program, not pointers; csp is the next free slot.
int32_t *c_stack;
// Runs parallel to c_stack. Each entry is the B stack depth below the callee's parameters, from
// which rtn counts the words returned, or a negative number when that return is not to be checked.
int64_t *c_frame_b_base;
int64_t csp, c_limit;

// Entries are counted down from the top: with asp at 5, A(0) is a_stack[4] and A(2) is a_stack[2].
// The macros read asp and bsp at the moment of use, so an index taken from an instruction is right
// only before the first push or pop of that instruction.
#define A(n) a_stack[asp - 1 - (n)]
#define B(n) b_stack[bsp - 1 - (n)]
// Being a function and not a macro, it has its argument computed before asp moves, so
// PUSH_A(word(A(n))) still counts n from the old top. There is no limit test here; check_stacks
// does that at block ends.
static inline void PUSH_A(uint64_t v)
{
	a_stack[asp++] = v;
}
static inline void PUSH_B(uint64_t v)
{
	b_stack[bsp++] = v;
}

// Finds the OP_RETURN_TO_NATIVE instruction by a search from the end of program and remembers it
// for later calls. The index is kept for the whole run, so program has to be fully loaded before
// run is first entered.
static int return_to_native_index()
{
	static int index = -1;
	if (index < 0)
		for (int i = static_cast<int>(program.size()) - 1; i >= 0; --i)
			if (program[i].op == OP_RETURN_TO_NATIVE) {
				index = i;
				break;
			}
	return index;
}

// Standard output is flushed first, so that what the program printed so far appears before the
// message.
[[noreturn]] static void bad_code_address(uint64_t address, int line)
{
	std::fflush(stdout);
	std::fprintf(stderr, "abcrun: no code at address 0x%llx (line %d)\n", static_cast<unsigned long long>(address),
	             line);
	end_program(-1);
}

// Turns a code address, as found in the first word of an unevaluated node, into an index in
// program. An address without a label ends the program, so callers use the result untested.
static int code_index(uint64_t address, int line)
{
	int id = code_label_of_address(address);
	if (id < 0)
		bad_code_address(address, line);
	// A label whose implab_entry refers to another label is entered at the code of that other
	// label, not at its own.
	const label &l = labels[id];
	if (l.implab_entry >= 0)
		return labels[l.implab_entry].code;
	return l.code;
}

// The stacks are checked at calls and jumps, block ends where a generated
// program with stack checks finds them too; the arrays have room for what
// one block pushes beyond the limit.
static inline void check_stacks()
{
	// The B and C stacks are separate arrays here but share one limit: 900 B words and 100 return
	// addresses reach a b_limit of 1000 together.
	if (asp >= a_limit || bsp + csp >= b_limit)
		stack_overflow();
}

// Address of argument i (from 1) of an evaluated node of arity n.
static inline uint64_t argument_address(uint64_t node, int64_t n, int64_t i)
{
	// Argument 1 is in the node itself. With up to two arguments the second is too; beyond that
	// the third word points to a block holding arguments 2 to n. For n = 4 and i = 3 the address
	// is the block plus 8.
	if (i == 1)
		return node + 8;
	if (n <= 2)
		return node + 16;
	return word(node + 16) + 8 * (i - 2);
}

// The binary real instructions, on doubles for the R forms and on floats
// for the Rs forms, so that single precision rounds as the machine does.
template <typename Real> static Real real_arithmetic(uint16_t op, Real top, Real second)
{
	// The top of the stack is the left operand: top 7 and second 3 give 4 for subR.
	switch (op) {
	case OP("addR"):
	case OP("addRs"):
		return top + second;
	case OP("subR"):
	case OP("subRs"):
		return top - second;
	case OP("mulR"):
	case OP("mulRs"):
		return top * second;
	// Here the operands change places, the base being the second entry: top 3 and second 2 give 8.
	case OP("powR"):
		return std::pow(second, top);
	// What is left for the default are divR and divRs, since run passes just the opcodes named in
	// this function and those two.
	default:
		return top / second;
	}
}

// The default is ltR or ltRs. Each of the three comparisons is false when an operand is not a
// number.
template <typename Real> static bool real_comparison(uint16_t op, Real top, Real second)
{
	switch (op) {
	case OP("eqR"):
	case OP("eqRs"):
		return top == second;
	case OP("gtR"):
	case OP("gtRs"):
		return top > second;
	default:
		return top < second;
	}
}

// The integer instructions that also push whether the result overflowed.
static bool integer_overflow(uint16_t op, int64_t top, int64_t second, int64_t *result)
{
	// The builtins store the wrapped result even when they report overflow, so *result is set in
	// both cases: the largest integer plus 1 stores the smallest one and returns true. The default
	// is mulIo.
	switch (op) {
	case OP("addIo"):
		return __builtin_add_overflow(top, second, result);
	case OP("subIo"):
		return __builtin_sub_overflow(top, second, result);
	default:
		return __builtin_mul_overflow(top, second, result);
	}
}

// Writes a head normal form of n arguments, popped from the A stack, into
// node; beyond two arguments all but the first go to block.
static void write_hnf(uint64_t node, uint64_t block, uint64_t descriptor, int64_t n)
{
	// A descriptor has an 8-byte entry per arity, and the extra 2 sets the bit that jsr_eval and
	// jmp_eval test to see that a node is evaluated. For n = 2 the word is descriptor + 18.
	word(node) = descriptor + 8 * n + 2;
	if (n <= 2) {
		// The top of the A stack becomes argument 1, the entry below it argument 2. block is not
		// used in this case.
		for (int64_t i = 1; i <= n; ++i)
			word(node + 8 * i) = a_stack[--asp];
		return;
	}
	// For n = 4 the first popped value goes into the node, the next three into words 0 to 2 of
	// block, which is the layout argument_address expects.
	word(node + 8) = a_stack[--asp];
	for (int64_t i = 0; i < n - 1; ++i)
		word(block + 8 * i) = a_stack[--asp];
	word(node + 16) = block;
}

// Allocates what write_hnf needs and returns the new node. Without arguments nothing is allocated:
// the result is the static node just before the descriptor, shared by every use, as with rt.Nil -
// 8.
static uint64_t build_hnf(uint64_t descriptor, int64_t n)
{
	if (n == 0)
		return descriptor - 8;
	if (n <= 2) {
		uint64_t node = allocate(1 + n);
		write_hnf(node, 0, descriptor, n);
		return node;
	}
	// Both allocations are done before write_hnf starts to pop the arguments.
	uint64_t block = allocate(n - 1);
	uint64_t node = allocate(3);
	write_hnf(node, block, descriptor, n);
	return node;
}

// Overwrites an existing node, so that everything that refers to it sees the value. The node needs
// room for three words when n is 2 or more; build and create reserve at least that much.
static void fill_hnf(uint64_t node, uint64_t descriptor, int64_t n)
{
	write_hnf(node, n > 2 ? allocate(n - 1) : 0, descriptor, n);
}

// Record fields: A fields from the A stack entries ao.., B fields from the B
// stack entries bo.., nothing popped.
static void write_record(uint64_t node, uint64_t descriptor, int64_t a, int64_t b, int64_t ao, int64_t bo)
{
	// The descriptor of a record has no entry per arity, so only the evaluated bit is added.
	word(node) = descriptor + 2;
	int64_t fields = a + b;
	// A fields come before B fields in one numbering. With a = 1, b = 2, ao = 0 and bo = 1, fields
	// 0, 1 and 2 are A(0), B(1) and B(2). Since nothing is popped, the offsets stay right
	// throughout.
	auto field = [&](int64_t j) -> uint64_t { return j < a ? A(ao + j) : B(bo + j - a); };
	if (fields <= 2) {
		for (int64_t j = 0; j < fields; ++j)
			word(node + 8 + 8 * j) = field(j);
		return;
	}
	// Beyond two fields the first stays in the node and the others go to a block, as for the
	// arguments of a constructor.
	uint64_t block = allocate(fields - 1);
	word(node + 8) = field(0);
	for (int64_t j = 1; j < fields; ++j)
		word(block + 8 * (j - 1)) = field(j);
	word(node + 16) = block;
}

// Makes an evaluated node of two words, the descriptor and the value. The value is stored as
// given, so callers convert or mask it first.
static uint64_t boxed(uint64_t descriptor, uint64_t value)
{
	uint64_t node = allocate(2);
	word(node) = descriptor + 2;
	word(node + 8) = value;
	return node;
}

// The integers 0 to 32 come from a table of ready nodes of 16 bytes each: 5 is at
// rt.small_integers + 80. Others get a new node, so equal integers may or may not share a node.
uint64_t new_int_node(int64_t v)
{
	if (v >= 0 && v <= 32)
		return rt.small_integers + 16 * v;
	return boxed(rt.INT, static_cast<uint64_t>(v));
}

// Characters also use ready nodes of 16 bytes. The mask keeps the index within the 256 entries
// when c comes from a negative char.
uint64_t new_char_node(int c)
{
	return rt.static_characters + 16 * (c & 255);
}

// A string is a descriptor word, a length in bytes and the bytes themselves, rounded up to whole
// words: 9 bytes take 2 + 2 words. With length 0 the source pointer is not used.
uint64_t new_string(const char *bytes, uint64_t length)
{
	uint64_t node = allocate(2 + (length + 7) / 8);
	word(node) = rt.STRING + 2;
	word(node + 8) = length;
	if (length > 0)
		std::memcpy(memory + node + 16, bytes, length);
	return node;
}

// Like new_string but with the bytes left unset; the caller has to fill them, as catS does.
static uint64_t fresh_string(uint64_t length)
{
	uint64_t node = allocate(2 + (length + 7) / 8);
	word(node) = rt.STRING + 2;
	word(node + 8) = length;
	return node;
}

// Three words are copied whatever the node's size, so the target needs room for three. If the
// third word points to an argument block, both nodes share that block afterwards.
static inline void copy_node_words(uint64_t from, uint64_t to)
{
	word(to) = word(from);
	word(to + 8) = word(from + 8);
	word(to + 16) = word(from + 16);
}

// Arrays.

static uint64_t element_descriptor(int kind, uint64_t record_descriptor)
{
	// The result goes into the third word of an array. For boxed elements it is 0; for records it
	// carries the evaluated bit too, which push_a_r_args subtracts again.
	switch (kind) {
	case ELEMENT_INT:
		return rt.INT + 2;
	case ELEMENT_INT32:
		return rt.INT32 + 2;
	case ELEMENT_REAL:
		return rt.REAL + 2;
	case ELEMENT_REAL32:
	case ELEMENT_FLOAT:
		return rt.REAL32 + 2;
	case ELEMENT_BOOL:
		return rt.BOOL + 2;
	case ELEMENT_RECORD:
		return record_descriptor + 2;
	default:
		return 0;
	}
}

static uint64_t new_array(int kind, uint64_t count, int64_t record_words, uint64_t record_descriptor)
{
	// An array of characters is represented as a string. It has no element descriptor, so its
	// elements begin at offset 16 instead of 24.
	if (kind == ELEMENT_CHAR)
		return fresh_string(count);
	uint64_t bytes;
	switch (kind) {
	case ELEMENT_INT32:
	case ELEMENT_REAL32:
	case ELEMENT_FLOAT:
		bytes = 4 * count;
		break;
	case ELEMENT_BOOL:
		bytes = count;
		break;
	case ELEMENT_RECORD:
		bytes = 8 * record_words * count;
		break;
	default:
		bytes = 8 * count;
		break;
	}
	// The products above are computed modulo 2^64: with 8-byte elements a count of 2^61 gives 0
	// bytes. The count is therefore tested before that size is used. A negative count, seen as
	// unsigned, is refused here as well.
	if (count > (1ull << 32))
		heap_full();
	// Three header words and the elements rounded up to whole words: five ELEMENT_INT32 elements
	// are 20 bytes, thus 3 + 3 words.
	uint64_t node = allocate(3 + (bytes + 7) / 8);
	word(node) = rt.ARRAY + 2;
	word(node + 8) = count;
	word(node + 16) = element_descriptor(kind, record_descriptor);
	return node;
}

static inline void check_index(uint64_t array, uint64_t index)
{
	// The index is unsigned, so a negative one appears as a very large number and this one
	// comparison covers both ends. Strings and arrays both keep their length at offset 8, so it
	// serves for either.
	if (index >= word(array + 8))
		runtime_error_stdout("Run Time Error: index out of range\n");
}

// The element kind is operand 3 of the instruction, and for records operands 0 and 1 are the
// numbers of A and B fields. A record of 1 + 2 fields at index 2 begins at array + 24 + 48. The
// index is not tested here; select, update and replace call check_index first.
static inline uint64_t element_address(const instruction &in, uint64_t array, uint64_t index)
{
	switch (in.n[3]) {
	case ELEMENT_CHAR:
		return array + 16 + index;
	case ELEMENT_BOOL:
		return array + 24 + index;
	case ELEMENT_INT32:
	case ELEMENT_REAL32:
	case ELEMENT_FLOAT:
		return array + 24 + 4 * index;
	case ELEMENT_RECORD:
		return array + 24 + 8 * (in.n[0] + in.n[1]) * index;
	default:
		return array + 24 + 8 * index;
	}
}

// The B word of an element, and storing one.
static inline uint64_t load_element(int kind, uint64_t address)
{
	// Narrow elements are widened to a full B word. Node and record elements are handled by the
	// callers and do not pass through here.
	switch (kind) {
	case ELEMENT_CHAR:
	case ELEMENT_BOOL:
		return byte_at(address);
	case ELEMENT_INT32:
		// The casts extend the sign: a stored 0xffffffff is loaded as -1.
		return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word32(address))));
	case ELEMENT_REAL32:
		// ELEMENT_REAL32 is a double on the B stack and a float in the array, so it is converted
		// on the way; ELEMENT_FLOAT is single precision in both places and keeps its bits.
		return real_bits(static_cast<double>(float_at(address)));
	case ELEMENT_FLOAT:
		return word32(address);
	default:
		return word(address);
	}
}

// The inverse of load_element. Storing drops the high bits of narrow integers and rounds an
// ELEMENT_REAL32 value to single precision.
static inline void store_element(int kind, uint64_t address, uint64_t v)
{
	switch (kind) {
	case ELEMENT_CHAR:
	case ELEMENT_BOOL:
		byte_at(address) = static_cast<uint8_t>(v);
		break;
	case ELEMENT_INT32:
	case ELEMENT_FLOAT:
		word32(address) = static_cast<uint32_t>(v);
		break;
	case ELEMENT_REAL32:
		set_float_at(address, static_cast<float>(bits_real(v)));
		break;
	default:
		word(address) = v;
		break;
	}
}

// Tells whether a single element moves over the A stack. Records use both stacks, so callers test
// for ELEMENT_RECORD before asking this.
static inline bool element_on_a_stack(int kind)
{
	return kind == ELEMENT_NODE;
}

// Strings.

static int compare_strings(uint64_t s1, uint64_t s2)
{
	// The common prefix is compared as unsigned bytes, and only if it is equal do the lengths
	// decide: "ab" comes before "abc". The result is brought to -1, 0 or 1, because cmpS pushes it
	// as an integer.
	uint64_t l1 = word(s1 + 8), l2 = word(s2 + 8);
	int c = std::memcmp(memory + s1 + 16, memory + s2 + 16, l1 < l2 ? l1 : l2);
	if (c != 0)
		return c < 0 ? -1 : 1;
	return l1 < l2 ? -1 : l1 > l2 ? 1 : 0;
}

// Compares the roots of two nodes: first the descriptor words, which include the arity, then the
// value for the basic types named here.
static bool equal_symbols(uint64_t n1, uint64_t n2)
{
	uint64_t d = word(n1);
	if (d != word(n2))
		return false;
	if (d == rt.INT + 2 || d == rt.CHAR + 2)
		return word(n1 + 8) == word(n2 + 8);
	if (d == rt.BOOL + 2)
		return byte_at(n1 + 8) == byte_at(n2 + 8);
	// Reals are compared as numbers, not as bits: 0.0 equals -0.0, and a value that is not a
	// number differs from itself.
	if (d == rt.REAL + 2)
		return real_at(n1 + 8) == real_at(n2 + 8);
	// For the remaining descriptors equal first words suffice; arguments are not looked at.
	return true;
}

// Big integers: the B word and an array of limbs on the A stack.
static void push_big_integer(const char *text, int length)
{
	// The text may start with a minus sign and then 0x or 0o for base 16 or 8; otherwise it is
	// decimal.
	bool negative = length > 0 && text[0] == '-';
	int i = negative ? 1 : 0;
	int base = 10;
	if (i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'o')) {
		base = text[i + 1] == 'x' ? 16 : 8;
		i += 2;
	}
	std::vector<uint64_t> limbs; // magnitude, least significant first
	for (; i < length; ++i) {
		int c = text[i];
		// The tests go from the highest character range down, since in ASCII the digits come
		// before the capitals and those before the small letters: 'f' and 'F' both give 15.
		unsigned digit = c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
		// Multiplies the number so far by the base and adds the digit, carrying from limb to limb:
		// "258" passes through 2, 25 and 258. The product of a limb and the base plus a carry fits
		// in 128 bits.
		unsigned __int128 carry = digit;
		for (uint64_t &limb : limbs) {
			unsigned __int128 v = static_cast<unsigned __int128>(limb) * base + carry;
			limb = static_cast<uint64_t>(v);
			carry = v >> 64;
		}
		// A new limb is added only for a carry that is not zero, so leading zeros in the text
		// leave limbs empty.
		if (carry != 0)
			limbs.push_back(static_cast<uint64_t>(carry));
	}
	while (!limbs.empty() && limbs.back() == 0)
		limbs.pop_back();
	// A number that fits a signed 64-bit integer is kept in the B word alone. The magnitude 2^63
	// fits only when negative, so 9223372036854775808 takes a limb and -9223372036854775808 does
	// not.
	bool small = limbs.empty() || (limbs.size() == 1 && (limbs[0] < (1ull << 63) ||
	                                                     (negative && limbs[0] == (1ull << 63))));
	uint64_t array;
	if (small) {
		uint64_t m = limbs.empty() ? 0 : limbs[0];
		// The negation is unsigned, so the magnitude 2^63 gives the smallest integer without
		// overflow. The array belonging to a small number has length 0.
		PUSH_B(negative ? 0 - m : m);
		array = allocate(3);
		word(array + 8) = 0;
	} else {
		// For a large number the B word is only the sign, all ones or zero, and the limbs hold the
		// magnitude, least significant first.
		PUSH_B(negative ? ~0ull : 0);
		array = allocate(3 + limbs.size());
		word(array + 8) = limbs.size();
		for (size_t j = 0; j < limbs.size(); ++j)
			word(array + 24 + 8 * j) = limbs[j];
	}
	word(array) = rt.ARRAY + 2;
	word(array + 16) = rt.INT + 2;
	PUSH_A(array);
}

// The text of a big rational's numerator or denominator is built in decimal.
static void push_big_rational(int sign, const char *digits, int length, int exponent)
{
	// Leading zeros are dropped, with one kept for a number that is zero. Trailing zeros are then
	// cancelled against a negative exponent: digits 1500 with exponent -3 become 15 with exponent
	// -1.
	std::string t(digits, length);
	size_t z = t.find_first_not_of('0');
	t = z == std::string::npos ? "0" : t.substr(z);
	int e = exponent;
	while (e < 0 && t.size() > 1 && t.back() == '0') {
		t.pop_back();
		++e;
	}
	std::string numerator, denominator = "1";
	// Zero becomes 0 / 1 whatever the exponent.
	if (t == "0")
		numerator = "0";
	else if (e >= 0) {
		numerator = t + std::string(e, '0');
	} else {
		// N / 10^-e with the common factors 2 and 5 removed.
		std::vector<uint32_t> n; // decimal digits, most significant first
		for (char c : t)
			n.push_back(c - '0');
		// Takes the remainder digit by digit, as in division by hand, so the number of digits does
		// not matter.
		auto divisible = [&](uint32_t d) {
			uint32_t r = 0;
			for (uint32_t x : n)
				r = (r * 10 + x) % d;
			return r == 0;
		};
		// Long division by a small number. Leading zeros of the quotient are removed, but one
		// digit is always left.
		auto divide = [&](uint32_t d) {
			uint32_t r = 0;
			std::vector<uint32_t> q;
			for (uint32_t x : n) {
				uint32_t v = r * 10 + x;
				q.push_back(v / d);
				r = v % d;
			}
			size_t s = 0;
			while (s + 1 < q.size() && q[s] == 0)
				++s;
			n.assign(q.begin() + s, q.end());
		};
		// 10 to the power -e contains exactly -e factors 2 and -e factors 5, so no more than that
		// many can be cancelled. For 15 / 10 one factor 5 goes, the numerator becomes 3 and the
		// denominator 2. The fraction is then in lowest terms, as the denominator has no other
		// prime factors.
		int twos = 0, fives = 0;
		while (twos < -e && divisible(2)) {
			divide(2);
			++twos;
		}
		while (fives < -e && divisible(5)) {
			divide(5);
			++fives;
		}
		for (uint32_t x : n)
			numerator.push_back(static_cast<char>('0' + x));
		// 10^-e / (2^twos 5^fives) = 2^(-e - twos) 5^(-e - fives)
		std::vector<uint32_t> d{1};
		// The most significant digit is first, so the loop works from the back and what is carried
		// out at the end is inserted at the front.
		auto multiply = [&](uint32_t m) {
			uint32_t carry = 0;
			for (size_t j = d.size(); j-- > 0;) {
				uint32_t v = d[j] * m + carry;
				d[j] = v % 10;
				carry = v / 10;
			}
			while (carry != 0) {
				d.insert(d.begin(), carry % 10);
				carry /= 10;
			}
		};
		for (int j = 0; j < -e - twos; ++j)
			multiply(2);
		for (int j = 0; j < -e - fives; ++j)
			multiply(5);
		denominator.clear();
		for (uint32_t x : d)
			denominator.push_back(static_cast<char>('0' + x));
	}
	// The denominator is pushed first, so the numerator ends on top of both stacks.
	push_big_integer(denominator.c_str(), static_cast<int>(denominator.size()));
	if (sign < 0 && numerator != "0")
		numerator = "-" + numerator;
	push_big_integer(numerator.c_str(), static_cast<int>(numerator.size()));
}

// Compares the big integer on top of both stacks with a literal. The literal is built by
// push_big_integer, so that both sides have the same form, and is discarded afterwards; the number
// compared stays on the stacks.
static bool big_integer_differs(const char *text, int length)
{
	int64_t saved_asp = asp, saved_bsp = bsp;
	uint64_t saved_heap = heap_pointer;
	push_big_integer(text, length);
	uint64_t literal_array = A(0), literal_word = B(0);
	// The literal now lies on top, so the number to compare is found through the saved depths.
	uint64_t array = a_stack[saved_asp - 1], w = b_stack[saved_bsp - 1];
	// The B word and the number of limbs are compared first; the loop runs only if both are equal,
	// so it stays within both arrays.
	bool differs = w != literal_word || word(array + 8) != word(literal_array + 8);
	for (uint64_t j = 0; !differs && j < word(array + 8); ++j)
		differs = word(array + 24 + 8 * j) != word(literal_array + 24 + 8 * j);
	// Resetting the stacks and the heap pointer makes the comparison leave nothing behind, so
	// repeated tests use up no heap.
	asp = saved_asp;
	bsp = saved_bsp;
	heap_pointer = saved_heap;
	return differs;
}

// Ends the program, naming the instruction. abcrun's own opcodes lie past the end of
// instruction_names, so they are shown as "?".
[[noreturn]] static void not_modelled(const instruction &in)
{
	std::fflush(stdout);
	std::fprintf(stderr, "abcrun: instruction %s at line %d is not modelled\n",
	             in.op < LISTED_OPCODES ? std::string(instruction_names[in.op]).c_str() : "?", in.line);
	end_program(-1);
}

// A return whose B stack does not hold exactly the words its .d
// announces, above what the caller had below the parameters, returns
// through a wrong return address in a generated program (the address lies
// in the B stack under the parameters): abcrun reports the program instead.
[[noreturn]] static void b_stack_layout_error(const instruction &in, int64_t words)
{
	std::fflush(stdout);
	std::fprintf(stderr, "abcrun: rtn at line %d returns %lld B words, its .d says %lld\n", in.line,
	             static_cast<long long>(words), static_cast<long long>(in.n[6]));
	end_program(-1);
}

// Runs from instruction index start until the matching return. b_base is the B depth from which
// rtn counts the words returned by the outermost code; a negative value turns that check off. The
// stacks are shared with the caller, which passes arguments and finds results there.
void run(int start, int64_t b_base)
{
	// code, pc and in point into program, so program must not grow or move while a run is active,
	// nested ones included.
	const instruction *code = program.data();
	// The return address pushed here is that of OP_RETURN_TO_NATIVE. A return past the entry thus
	// needs no test of its own: it simply executes that instruction. A nested run pushes its own,
	// so each return ends the right loop. The B base belongs to the same slot and is written
	// before csp moves.
	c_frame_b_base[csp] = b_base;
	c_stack[csp++] = return_to_native_index();
	const instruction *pc = code + start;
	for (;;) {
		// A case that ends in break goes on to the next instruction by the ++pc below the switch;
		// a case that has set pc itself uses continue.
		const instruction &in = *pc;
		switch (in.op) {
		// Stacks.
		case OP("push_a"):
			// The stack pointer moves in a statement of its own, after the read, because A counts
			// from it.
			a_stack[asp] = A(in.n[0]);
			++asp;
			break;
		case OP("push_b"):
			b_stack[bsp] = B(in.n[0]);
			++bsp;
			break;
		case OP("pop_a"):
			asp -= in.n[0];
			break;
		case OP("pop_b"):
			bsp -= in.n[0];
			break;
		case OP("update_a"):
			A(in.n[1]) = A(in.n[0]);
			break;
		case OP("updatepop_a"):
			// After the copy the n[1] entries above the target are popped, which leaves the copied
			// value on top: with operands 0 and 2 the top goes to A(2) and two entries are
			// removed.
			A(in.n[1]) = A(in.n[0]);
			asp -= in.n[1];
			break;
		case OP("update_b"):
			B(in.n[1]) = B(in.n[0]);
			break;
		case OP("updatepop_b"):
			B(in.n[1]) = B(in.n[0]);
			bsp -= in.n[1];
			break;
		case OP("push_a_b"):
			b_stack[bsp] = A(in.n[0]);
			++bsp;
			break;
		case OP("push_b_a"):
			a_stack[asp] = B(in.n[0]);
			++asp;
			break;
		case OP("instruction"):
			not_modelled(in);

		// Constants and boxed values.
		case OP("pushI"):
			PUSH_B(static_cast<uint64_t>(in.n[0]));
			break;
		case OP("pushB"):
		case OP("pushC"):
			PUSH_B(static_cast<uint64_t>(in.n[0]));
			break;
		case OP("pushR"):
			PUSH_B(real_bits(in.r));
			break;
		case OP("pushRs"):
			PUSH_B(float_bits(static_cast<float>(in.r)));
			break;
		case OP("pushD"):
		case OP("pushL"):
		case OP("pushLc"):
			PUSH_B(in.address);
			break;
		case OP("pushI_a"):
		case OP("pushB_a"):
		case OP("pushC_a"):
		case OP("pushR_a"):
			PUSH_B(word(A(in.n[0]) + 8));
			break;
		case OP("pushRs_a"):
			PUSH_B(word32(A(in.n[0]) + 8));
			break;
		case OP("pushD_a"):
			PUSH_B(word(A(in.n[0])));
			break;
		case OP("pushF_a"): {
			// The word at offset 16 ends on top. buildF_b and fillF_b put the two words back in
			// the same places.
			uint64_t node = A(in.n[0]);
			PUSH_B(word(node + 8));
			PUSH_B(word(node + 16));
			break;
		}
		case OP("pushA_a"):
		case OP("push_array"):
			a_stack[asp] = word(A(in.n[0]) + 8);
			++asp;
			break;
		case OP("load_i"):
			// The cast takes the offset as a signed 32-bit number, so an operand of 4294967288
			// means -8. The address on top is replaced by what it points to.
			B(0) = word(B(0) + static_cast<int32_t>(in.n[0]));
			break;
		case OP("load_si16"):
			B(0) = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(half(B(0) + static_cast<int32_t>(in.n[0])))));
			break;
		case OP("load_ui8"):
			B(0) = byte_at(B(0) + static_cast<int32_t>(in.n[0]));
			break;

		// Integers.
		case OP("addI"):
			// In the binary instructions the top is the left operand and the result replaces the
			// second entry, which becomes the new top: top 7 and second 3 give 4 for subI. The
			// words are unsigned, so overflow wraps around.
			B(1) = B(0) + B(1);
			--bsp;
			break;
		case OP("subI"):
			B(1) = B(0) - B(1);
			--bsp;
			break;
		case OP("mulI"):
			B(1) = B(0) * B(1);
			--bsp;
			break;
		case OP("divI"):
		case OP("remI"):
		case OP("divU"):
		case OP("remU"):
		case OP("floordivI"):
		case OP("modI"): {
			uint64_t r;
			// A false return means that r holds no result; the program ends with the message then.
			if (!integer_division(in.op, B(0), B(1), &r))
				runtime_error_stderr("abcrun: integer division by zero\n");
			B(1) = r;
			--bsp;
			break;
		}
		case OP("andB"):
		case OP("and%"):
			B(1) = B(0) & B(1);
			--bsp;
			break;
		case OP("orB"):
		case OP("or%"):
			B(1) = B(0) | B(1);
			--bsp;
			break;
		case OP("xor%"):
			B(1) = B(0) ^ B(1);
			--bsp;
			break;
		case OP("shiftl%"):
			// The mask keeps the count within 0 to 63, since C++ leaves a shift by 64 or more
			// undefined; a count of 64 shifts by 0.
			B(1) = B(0) << (B(1) & 63);
			--bsp;
			break;
		case OP("shiftr%"):
			// The signed cast makes the shift copy the sign bit: -8 shifted by 1 gives -4. shiftrU
			// shifts zeros in.
			B(1) = static_cast<uint64_t>(static_cast<int64_t>(B(0)) >> (B(1) & 63));
			--bsp;
			break;
		case OP("shiftrU"):
			B(1) = B(0) >> (B(1) & 63);
			--bsp;
			break;
		case OP("rotl%"): {
			unsigned s = B(1) & 63;
			// A count of 0 is handled apart because the other half would shift by 64.
			B(1) = s == 0 ? B(0) : (B(0) << s) | (B(0) >> (64 - s));
			--bsp;
			break;
		}
		case OP("rotr%"): {
			unsigned s = B(1) & 63;
			B(1) = s == 0 ? B(0) : (B(0) >> s) | (B(0) << (64 - s));
			--bsp;
			break;
		}
		case OP("negI"):
			B(0) = 0 - B(0);
			break;
		case OP("not%"):
			B(0) = ~B(0);
			break;
		case OP("notB"):
			B(0) = B(0) == 0 ? 1 : 0;
			break;
		case OP("incI"):
			B(0) += 1;
			break;
		case OP("decI"):
			B(0) -= 1;
			break;
		case OP("ItoC"):
			B(0) &= 255;
			break;
		case OP("addIo"):
		case OP("subIo"):
		case OP("mulIo"): {
			int64_t r;
			// The depth stays the same: the result takes the place of the second operand, and the
			// overflow flag ends on top.
			bool o = integer_overflow(in.op, static_cast<int64_t>(B(0)), static_cast<int64_t>(B(1)), &r);
			B(1) = static_cast<uint64_t>(r);
			B(0) = o;
			break;
		}
		case OP("addLU"): {
			// The carry of B(1) + B(2) goes into the high word B(0). With 5, 2^64 - 1 and 1 the
			// low word is 0 and the high word 6. The high word ends on top, the low word below it.
			unsigned __int128 s = static_cast<unsigned __int128>(B(1)) + B(2);
			uint64_t top = B(0) + static_cast<uint64_t>(s >> 64);
			B(2) = static_cast<uint64_t>(s);
			B(1) = top;
			--bsp;
			break;
		}
		case OP("subLU"): {
			// All inputs are read before the results overwrite them. A second word smaller than
			// the third borrows one from the top: 5, 0 and 1 give the high word 4 and the low word
			// 2^64 - 1.
			uint64_t second = B(1), third = B(2);
			uint64_t top = B(0) - (second < third ? 1 : 0);
			B(2) = second - third;
			B(1) = top;
			--bsp;
			break;
		}
		case OP("mulUUL"): {
			// The full 128-bit product is computed before either operand is overwritten; the high
			// word ends on top.
			unsigned __int128 p = static_cast<unsigned __int128>(B(0)) * B(1);
			B(1) = static_cast<uint64_t>(p);
			B(0) = static_cast<uint64_t>(p >> 64);
			break;
		}
		case OP("divLU"): {
			// Divides the two-word number high:low by one word. A high word not below the divisor
			// is refused along with zero, because the quotient would not fit one word: 2^64
			// divided by 1, for example. The remainder ends on top, the quotient below it.
			uint64_t high = B(0), low = B(1), divisor = B(2);
			if (divisor == 0 || high >= divisor)
				runtime_error_stderr("abcrun: integer division by zero\n");
			unsigned __int128 dividend = (static_cast<unsigned __int128>(high) << 64) | low;
			B(2) = static_cast<uint64_t>(dividend / divisor);
			B(1) = static_cast<uint64_t>(dividend % divisor);
			--bsp;
			break;
		}
		case OP("eqI"):
		case OP("eqB"):
		case OP("eqC"):
			B(1) = B(0) == B(1);
			--bsp;
			break;
		case OP("gtI"):
		case OP("gtC"):
			// The casts make this a signed comparison, so -1 is below 0; gtU and ltU compare the
			// same words as unsigned.
			B(1) = static_cast<int64_t>(B(0)) > static_cast<int64_t>(B(1));
			--bsp;
			break;
		case OP("ltI"):
		case OP("ltC"):
			B(1) = static_cast<int64_t>(B(0)) < static_cast<int64_t>(B(1));
			--bsp;
			break;
		case OP("gtU"):
			B(1) = B(0) > B(1);
			--bsp;
			break;
		case OP("ltU"):
			B(1) = B(0) < B(1);
			--bsp;
			break;
		case OP("eqI_a"):
		case OP("eqB_a"):
		case OP("eqC_a"):
			// The constant is operand 0 and the stack position operand 1. In the real forms below
			// the constant is in.r, so the position is operand 0.
			PUSH_B(word(A(in.n[1]) + 8) == static_cast<uint64_t>(in.n[0]));
			break;
		case OP("eqI_b"):
		case OP("eqB_b"):
		case OP("eqC_b"):
			PUSH_B(B(in.n[1]) == static_cast<uint64_t>(in.n[0]));
			break;
		case OP("eqR_a"):
			PUSH_B(real_at(A(in.n[0]) + 8) == in.r);
			break;
		case OP("eqR_b"):
			PUSH_B(bits_real(B(in.n[0])) == in.r);
			break;
		case OP("eqRs_a"):
			PUSH_B(float_at(A(in.n[0]) + 8) == static_cast<float>(in.r));
			break;
		case OP("eqRs_b"):
			PUSH_B(bits_float(B(in.n[0])) == static_cast<float>(in.r));
			break;

		// Reals.
		case OP("addR"):
		case OP("subR"):
		case OP("mulR"):
		case OP("divR"):
		case OP("powR"):
			B(1) = real_bits(real_arithmetic(in.op, bits_real(B(0)), bits_real(B(1))));
			--bsp;
			break;
		case OP("eqR"):
		case OP("gtR"):
		case OP("ltR"):
			B(1) = real_comparison(in.op, bits_real(B(0)), bits_real(B(1)));
			--bsp;
			break;
		case OP("addRs"):
		case OP("subRs"):
		case OP("mulRs"):
		case OP("divRs"):
			B(1) = float_bits(real_arithmetic(in.op, bits_float(B(0)), bits_float(B(1))));
			--bsp;
			break;
		case OP("eqRs"):
		case OP("gtRs"):
		case OP("ltRs"):
			B(1) = real_comparison(in.op, bits_float(B(0)), bits_float(B(1)));
			--bsp;
			break;
		case OP("negR"):
			// Only the sign bit is flipped, which also turns 0.0 into -0.0; a subtraction from
			// zero would not.
			B(0) ^= 0x8000000000000000ull;
			break;
		case OP("absR"):
			B(0) &= 0x7fffffffffffffffull;
			break;
		case OP("sqrtR"):
			B(0) = real_bits(std::sqrt(bits_real(B(0))));
			break;
		case OP("negRs"):
			B(0) = float_bits(bits_float(B(0))) ^ 0x80000000u;
			break;
		case OP("absRs"):
			B(0) = float_bits(bits_float(B(0))) & 0x7fffffffu;
			break;
		case OP("sqrtRs"):
			B(0) = float_bits(std::sqrt(bits_float(B(0))));
			break;
		case OP("ItoR"):
			B(0) = real_bits(static_cast<double>(static_cast<int64_t>(B(0))));
			break;
		case OP("ItoRs"):
			B(0) = float_bits(static_cast<float>(static_cast<int64_t>(B(0))));
			break;
		case OP("RtoI"):
			B(0) = static_cast<uint64_t>(real_to_integer_nearest(bits_real(B(0))));
			break;
		case OP("RstoI"):
			B(0) = static_cast<uint64_t>(real_to_integer_nearest(bits_float(B(0))));
			break;
		case OP("RstoR"):
			B(0) = real_bits(static_cast<double>(bits_float(B(0))));
			break;
		case OP("RtoRs"):
			B(0) = float_bits(static_cast<float>(bits_real(B(0))));
			break;
		case OP("acosR"):
		case OP("asinR"):
		case OP("atanR"):
		case OP("cosR"):
		case OP("sinR"):
		case OP("tanR"):
		case OP("expR"):
		case OP("lnR"):
		case OP("log10R"):
			B(0) = real_bits(real_function(in.op, bits_real(B(0))));
			break;
		case OP("entierR"):
			// floor, ceil and trunc have already made the value whole before it is converted: -2.5
			// gives -3 for entierR and -2 for both ceilingR and truncateR.
			B(0) = static_cast<uint64_t>(real_to_integer_rounded(std::floor(bits_real(B(0)))));
			break;
		case OP("ceilingR"):
			B(0) = static_cast<uint64_t>(real_to_integer_rounded(std::ceil(bits_real(B(0)))));
			break;
		case OP("truncateR"):
			B(0) = static_cast<uint64_t>(real_to_integer_rounded(std::trunc(bits_real(B(0)))));
			break;
		case OP("ItoP"):
			break;

		// Building nodes.
		case OP("build"):
			// A build marked "__hnf" makes an evaluated node. Other builds make an unevaluated
			// one, whose first word is the address of the code that jsr_eval enters.
			if (in.n[5] != 0) { // "__hnf"
				PUSH_A(build_hnf(in.address, in.n[0]));
				break;
			}
			[[fallthrough]];
		case OP("build_u"): {
			// A negative arity in build counts as one argument. Only build_u has B arguments.
			int64_t na = in.op == OP("build") ? (in.n[0] < 0 ? 1 : in.n[0]) : in.n[0];
			int64_t nb = in.op == OP("build") ? 0 : in.n[1];
			// At least three words are reserved even for fewer arguments, because the result is
			// later written over the node and may need a descriptor, a field and a block pointer.
			int64_t words = na + nb < 2 ? 3 : na + nb + 1;
			uint64_t node = allocate(words);
			word(node) = in.address2;
			// Arguments are popped in order, the top becoming argument 1, and B arguments follow
			// the A arguments. They lie in the node itself however many there are, unlike those of
			// an evaluated node.
			for (int64_t i = 1; i <= na; ++i)
				word(node + 8 * i) = a_stack[--asp];
			for (int64_t i = 1; i <= nb; ++i)
				word(node + 8 * (na + i)) = b_stack[--bsp];
			PUSH_A(node);
			break;
		}
		case OP("buildh"):
			PUSH_A(build_hnf(in.address, in.n[0]));
			break;
		case OP("create"): {
			// Only the first word is set. The room is for the larger of n and 2 arguments, so that
			// any small result fits when the node is filled later.
			int64_t n = in.n[0] > 2 ? in.n[0] : 2;
			uint64_t node = allocate(n + 1);
			word(node) = in.address;
			PUSH_A(node);
			break;
		}
		case OP("buildB"):
			PUSH_A(boxed(rt.BOOL, in.n[0]));
			break;
		case OP("buildC"):
			PUSH_A(new_char_node(static_cast<int>(in.n[0])));
			break;
		case OP("buildI"):
			PUSH_A(new_int_node(in.n[0]));
			break;
		case OP("buildR"):
			PUSH_A(boxed(rt.REAL, real_bits(in.r)));
			break;
		case OP("buildRs"):
			PUSH_A(boxed(rt.FLOAT, float_bits(static_cast<float>(in.r))));
			break;
		// The _b forms take the value from the B stack without popping it and allocate a new node
		// each time, even where buildI or buildC would use a shared one.
		case OP("buildB_b"):
			PUSH_A(boxed(rt.BOOL, B(in.n[0])));
			break;
		case OP("buildC_b"):
			PUSH_A(boxed(rt.CHAR, B(in.n[0])));
			break;
		case OP("buildI_b"):
			PUSH_A(boxed(rt.INT, B(in.n[0])));
			break;
		case OP("buildR_b"):
			PUSH_A(boxed(rt.REAL, B(in.n[0])));
			break;
		case OP("buildRs_b"):
			PUSH_A(boxed(rt.FLOAT, B(in.n[0]) & 0xffffffffu));
			break;
		case OP("buildF_b"): {
			// The word on B(n) goes to offset 16 and the one below it to offset 8, matching the
			// order in which pushF_a pushes them.
			uint64_t node = allocate(3);
			word(node) = rt.FILE_ + 2;
			word(node + 8) = B(in.n[0] + 1);
			word(node + 16) = B(in.n[0]);
			PUSH_A(node);
			break;
		}
		case OP("buildAC"):
			// The node exists already at in.address, so each execution pushes the same one.
			PUSH_A(in.address);
			break;
		case OP("build_r"): {
			int64_t fields = in.n[0] + in.n[1];
			// One word per field for up to two fields; beyond that the node is three words and
			// write_record allocates the block. The fields are not popped.
			uint64_t node = allocate(fields <= 2 ? 1 + fields : 3);
			write_record(node, in.address, in.n[0], in.n[1], in.n[2], in.n[3]);
			PUSH_A(node);
			break;
		}

		// Filling nodes.
		case OP("fill"):
			if (in.n[5] != 0) {
				// The node is looked up before its arguments are popped, since operand 1 counts
				// from the depth with the arguments still there: for two arguments on top, A(2) is
				// the entry below them.
				uint64_t node = A(in.n[1]);
				fill_hnf(node, in.address, in.n[0]);
				break;
			}
			[[fallthrough]];
		case OP("fill_u"): {
			bool u = in.op == OP("fill_u");
			int64_t na = u ? in.n[0] : (in.n[0] < 0 ? 1 : in.n[0]);
			int64_t nb = u ? in.n[1] : 0;
			// As above, the position of the node counts with the arguments still on the stack, so
			// it is read before the pops.
			uint64_t node = A(u ? in.n[2] : in.n[1]);
			word(node) = in.address2;
			for (int64_t i = 1; i <= na; ++i)
				word(node + 8 * i) = a_stack[--asp];
			for (int64_t i = 1; i <= nb; ++i)
				word(node + 8 * (na + i)) = b_stack[--bsp];
			break;
		}
		case OP("fillh"):
			fill_hnf(A(in.n[1]), in.address, in.n[0]);
			break;
		case OP("fill1"):
		case OP("fill2"): {
			int64_t n = in.n[0];
			uint64_t node = A(in.n[1]);
			// The text is a row of '0' and '1': place 0 is the descriptor, place i argument i.
			// Only marked arguments are popped and written. With n = 2, "101" writes the
			// descriptor and argument 2 and keeps argument 1. Places past the end of the text
			// count as '0'.
			const char *bits = in.text;
			auto bit = [&](int64_t i) { return i < in.length && bits[i] == '1'; };
			if (bit(0))
				word(node) = in.address + 8 * n + 2;
			if (n <= 2) {
				for (int64_t i = 1; i <= n; ++i)
					if (bit(i))
						word(node + 8 * i) = a_stack[--asp];
				break;
			}
			if (bit(1))
				word(node + 8) = a_stack[--asp];
			uint64_t block;
			// fill1 gives the node a new argument block; fill2 changes the block it has.
			if (in.op == OP("fill1")) {
				block = allocate(n - 1);
				word(node + 16) = block;
			} else
				block = word(node + 16);
			for (int64_t i = 2; i <= n; ++i)
				if (bit(i))
					word(block + 8 * (i - 2)) = a_stack[--asp];
			break;
		}
		case OP("fill3"): {
			int64_t n = in.n[0];
			uint64_t node = A(in.n[1]);
			// Operand 1 counts with the source still on the stack, so the target is read before
			// the source is popped.
			uint64_t source = a_stack[--asp];
			const char *bits = in.text;
			auto bit = [&](int64_t i) { return i < in.length && bits[i] == '1'; };
			word(node) = in.address + 8 * n + 2;
			// An argument 1 that is not marked is taken from the source.
			word(node + 8) = bit(1) ? a_stack[--asp] : word(source + 8);
			// The source's argument block is handed over to the target and changed in place, which
			// saves copying the unmarked arguments. The source may not be used as a value after
			// that, so its first word becomes rt.cycle_code. This form needs a source with more
			// than two arguments, as it takes the third word for a block.
			uint64_t block = word(source + 16);
			word(source) = rt.cycle_code;
			word(node + 16) = block;
			for (int64_t i = 2; i <= n; ++i)
				if (bit(i))
					word(block + 8 * (i - 2)) = a_stack[--asp];
			break;
		}
		case OP("fillcp"):
		case OP("fillcp_u"): {
			bool u = in.op == OP("fillcp_u");
			int64_t na = in.n[0], nb = u ? in.n[1] : 0;
			uint64_t node = A(u ? in.n[2] : in.n[1]);
			const char *bits = in.text;
			auto bit = [&](int64_t i) { return i < in.length && bits[i] == '1'; };
			// Here the node is unevaluated, so the arguments lie in the node itself and no block
			// is involved. The marks for the B arguments follow those for the A arguments.
			if (bit(0))
				word(node) = in.address2;
			for (int64_t i = 1; i <= na; ++i)
				if (bit(i))
					word(node + 8 * i) = a_stack[--asp];
			for (int64_t i = 1; i <= nb; ++i)
				if (bit(na + i))
					word(node + 8 * (na + i)) = b_stack[--bsp];
			break;
		}
		case OP("fill1_r"):
		case OP("fill2_r"): {
			// fill1 and fill2 for records: the bits select the descriptor
			// and the fields written, A fields popped from the A stack and
			// B fields from the B stack; fill2_r writes into the node's own
			// argument block.
			int64_t na = in.n[0], nb = in.n[1], fields = na + nb;
			uint64_t node = A(in.n[2]);
			const char *bits = in.text;
			auto bit = [&](int64_t i) { return i < in.length && bits[i] == '1'; };
			if (bit(0))
				word(node) = in.address + 2;
			uint64_t block = 0;
			if (fields > 2) {
				if (in.op == OP("fill1_r")) {
					block = allocate(fields - 1);
					word(node + 16) = block;
				} else
					block = word(node + 16);
			}
			for (int64_t j = 1; j <= fields; ++j) {
				if (!bit(j))
					continue;
				uint64_t v = j <= na ? a_stack[--asp] : b_stack[--bsp];
				// Field 1 is in the node, and so is field 2 if there are no more than two; of four
				// fields, field 3 is at block + 8. With one or two fields block stays 0 and is not
				// used.
				uint64_t address = j == 1 ? node + 8 : fields <= 2 ? node + 16 : block + 8 * (j - 2);
				word(address) = v;
			}
			break;
		}
		case OP("exit_false"):
			// The condition is popped whether or not the jump is taken.
			if (b_stack[--bsp] == 0) {
				pc = code + in.target;
				continue;
			}
			break;
		case OP("fill_r"): {
			uint64_t node = A(in.n[2]);
			write_record(node, in.address, in.n[0], in.n[1], in.n[3], in.n[4]);
			break;
		}
		case OP("fillB"):
			word(A(in.n[1])) = rt.BOOL + 2;
			word(A(in.n[1]) + 8) = in.n[0];
			break;
		case OP("fillC"):
			word(A(in.n[1])) = rt.CHAR + 2;
			word(A(in.n[1]) + 8) = in.n[0];
			break;
		case OP("fillI"):
			word(A(in.n[1])) = rt.INT + 2;
			word(A(in.n[1]) + 8) = in.n[0];
			break;
		case OP("fillR"):
			word(A(in.n[0])) = rt.REAL + 2;
			word(A(in.n[0]) + 8) = real_bits(in.r);
			break;
		case OP("fillRs"):
			word(A(in.n[0])) = rt.FLOAT + 2;
			word(A(in.n[0]) + 8) = float_bits(static_cast<float>(in.r));
			break;
		case OP("fillB_b"):
		case OP("fillC_b"):
		case OP("fillI_b"):
		case OP("fillR_b"):
		case OP("fillRs_b"): {
			uint64_t d = in.op == OP("fillB_b") ? rt.BOOL : in.op == OP("fillC_b") ? rt.CHAR
			             : in.op == OP("fillI_b") ? rt.INT : in.op == OP("fillR_b") ? rt.REAL : rt.FLOAT;
			uint64_t node = A(in.n[1]);
			word(node) = d + 2;
			word(node + 8) = in.op == OP("fillRs_b") ? B(in.n[0]) & 0xffffffffu : B(in.n[0]);
			break;
		}
		case OP("fillF_b"): {
			uint64_t node = A(in.n[1]);
			word(node) = rt.FILE_ + 2;
			word(node + 8) = B(in.n[0] + 1);
			word(node + 16) = B(in.n[0]);
			break;
		}
		case OP("fill_a"):
			if (in.n[0] != in.n[1])
				copy_node_words(A(in.n[0]), A(in.n[1]));
			break;
		case OP("set_entry"):
			// Only the first word changes; the arguments in the node stay as they are.
			word(A(in.n[0])) = in.address;
			break;

		// Arguments.
		case OP("push_arg"):
			PUSH_A(word(argument_address(A(in.n[0]), in.n[1], in.n[2])));
			break;
		case OP("push_args"):
		case OP("push_wl_args"):
		case OP("push_args_u"): {
			// The node is read once before the loop, because each push shifts the positions on the
			// A stack. Pushing from the last argument to the first leaves argument 1 on top.
			uint64_t node = A(in.n[0]);
			for (int64_t i = in.n[2]; i >= 1; --i)
				PUSH_A(word(argument_address(node, in.n[1], i)));
			break;
		}
		case OP("repl_arg"): {
			uint64_t node = a_stack[--asp];
			PUSH_A(word(argument_address(node, in.n[0], in.n[1])));
			break;
		}
		case OP("repl_args"): {
			uint64_t node = a_stack[--asp];
			for (int64_t i = in.n[1]; i >= 1; --i)
				PUSH_A(word(argument_address(node, in.n[0], i)));
			break;
		}
		case OP("push_node"): {
			// The node is unevaluated, so its arguments are read straight from it, without a
			// block. It remains on the A stack below them.
			uint64_t node = A(0);
			for (int64_t i = in.n[0]; i >= 1; --i)
				PUSH_A(word(node + 8 * i));
			// Unless the label is named "__", the node gets a new entry once its arguments are
			// out. If the same node is asked for again before it has been filled, evaluation
			// enters the code at in.address instead of starting the computation a second time.
			if (labels[in.label_id].name != "__")
				word(node) = in.address;
			break;
		}
		case OP("push_node_u"): {
			uint64_t node = A(0);
			// B arguments lie behind the A arguments in the node: with na = 1 and nb = 2 words 3
			// and 2 go to the B stack, then word 1 to the A stack.
			int64_t na = in.n[0], nb = in.n[1];
			for (int64_t i = na + nb; i > na; --i)
				PUSH_B(word(node + 8 * i));
			for (int64_t i = na; i >= 1; --i)
				PUSH_A(word(node + 8 * i));
			if (labels[in.label_id].name != "__")
				word(node) = in.address;
			break;
		}
		case OP("push_r_args"):
		case OP("push_r_args_u"):
		case OP("repl_r_args"): {
			// repl_r_args pops the node instead of naming its position, so its field counts begin
			// one operand earlier.
			bool repl = in.op == OP("repl_r_args");
			uint64_t node = repl ? a_stack[--asp] : A(in.n[0]);
			int64_t na = repl ? in.n[0] : in.n[1], nb = repl ? in.n[1] : in.n[2];
			int64_t fields = na + nb;
			for (int64_t j = fields - 1; j >= na; --j)
				PUSH_B(word(argument_address(node, fields, j + 1)));
			for (int64_t j = na - 1; j >= 0; --j)
				PUSH_A(word(argument_address(node, fields, j + 1)));
			break;
		}
		case OP("push_r_args_a"):
		case OP("push_r_args_b"):
		case OP("repl_r_args_a"): {
			bool repl = in.op == OP("repl_r_args_a");
			// repl_r_args_a has no operand for the node's position. Stepping the pointer back by
			// one makes n[1] to n[4] mean the same in all three forms; n[0] is not read in that
			// case.
			const int64_t *n = repl ? in.n - 1 : in.n;
			uint64_t node = repl ? a_stack[--asp] : A(n[0]);
			int64_t fields = n[1] + n[2], o = n[3], count = n[4];
			if (in.op == OP("push_r_args_b")) {
				// Positions count from 1 among the B fields, so n[1], the number of A fields, is
				// added to get the place in the record.
				for (int64_t j = o + count - 1; j >= o; --j)
					PUSH_B(word(argument_address(node, fields, n[1] + j)));
			} else {
				for (int64_t j = o + count - 1; j >= o; --j)
					PUSH_A(word(argument_address(node, fields, j)));
			}
			break;
		}
		case OP("push_r_arg_u"): {
			// an A fields from ao and bn B fields from bo (both from 1)
			uint64_t node = A(in.n[0]);
			int64_t na = in.n[1], fields = na + in.n[2];
			int64_t ao = in.n[3], an = in.n[4], bo = in.n[5], bn = in.n[6];
			for (int64_t j = bo + bn - 1; j >= bo; --j)
				PUSH_B(word(argument_address(node, fields, na + j)));
			for (int64_t j = ao + an - 1; j >= ao; --j)
				PUSH_A(word(argument_address(node, fields, j)));
			break;
		}
		case OP("push_r_arg_t"):
			B(0) = byte_at(B(0));
			break;
		case OP("push_t_r_a"):
			// The first word of the node is its descriptor plus 2, so this is descriptor + 4, the
			// same address that push_t_r_args and push_a_r_args push.
			PUSH_B(word(A(in.n[0])) + 2);
			break;
		case OP("push_t_r_args"): {
			uint64_t node = a_stack[--asp];
			// The first half word of a record descriptor is 256 plus the number of fields, the
			// second the number of A fields. With 259 and 1 there are three fields, of which one
			// goes to the A stack and two to the B stack.
			uint64_t descriptor = word(node) - 2;
			int64_t fields = half(descriptor) - 256, na = half(descriptor + 2);
			for (int64_t j = fields - 1; j >= na; --j)
				PUSH_B(word(argument_address(node, fields, j + 1)));
			for (int64_t j = na - 1; j >= 0; --j)
				PUSH_A(word(argument_address(node, fields, j + 1)));
			PUSH_B(descriptor + 4);
			break;
		}
		case OP("push_a_r_args"): {
			uint64_t array = a_stack[--asp];
			uint64_t index = b_stack[--bsp];
			// The third word of the array is the record descriptor plus 2. Records in an array are
			// stored one after the other without blocks, so field j is simply word j of the
			// element.
			uint64_t descriptor = word(array + 16) - 2;
			int64_t fields = half(descriptor) - 256, na = half(descriptor + 2);
			uint64_t element = array + 24 + 8 * fields * index;
			for (int64_t j = fields - 1; j >= na; --j)
				PUSH_B(word(element + 8 * j));
			for (int64_t j = na - 1; j >= 0; --j)
				PUSH_A(word(element + 8 * j));
			PUSH_B(descriptor + 4);
			break;
		}
		case OP("repl_args_b"): {
			uint64_t node = a_stack[--asp];
			// The arity is on top and the number of arguments to push below it. push_arg_b
			// differs: there the argument number is on top and the arity below.
			int64_t arity = static_cast<int64_t>(b_stack[bsp - 1]);
			int64_t count = static_cast<int64_t>(b_stack[bsp - 2]);
			bsp -= 2;
			for (int64_t i = count; i >= 1; --i)
				PUSH_A(word(argument_address(node, arity, i)));
			break;
		}
		case OP("push_arg_b"): {
			uint64_t node = A(in.n[0]);
			int64_t i = static_cast<int64_t>(b_stack[bsp - 1]);
			int64_t arity = static_cast<int64_t>(b_stack[bsp - 2]);
			bsp -= 2;
			PUSH_A(word(argument_address(node, arity, i)));
			break;
		}
		case OP("del_args"): {
			uint64_t source = A(in.n[0]), target = A(in.n[2]);
			uint64_t descriptor = word(source);
			// The half word just before the address in a node's first word is the arity. Entries
			// are 8 bytes apart, so going back 8 bytes for each dropped argument gives the
			// descriptor for the smaller arity. The last arguments are the ones dropped.
			int64_t arity = half(descriptor - 2);
			int64_t left = arity - static_cast<int64_t>(in.n[1]);
			word(target) = descriptor - 8 * in.n[1];
			if (left <= 2) {
				// The arguments are found with the old arity: going from 3 to 2 arguments, the
				// second moves from the block into the node.
				for (int64_t i = 1; i <= left; ++i)
					word(target + 8 * i) = word(argument_address(source, arity, i));
			} else {
				// The target gets a block of its own, so the source keeps all its arguments.
				uint64_t block = allocate(left - 1);
				word(target + 8) = word(source + 8);
				for (int64_t i = 2; i <= left; ++i)
					word(block + 8 * (i - 2)) = word(argument_address(source, arity, i));
				word(target + 16) = block;
			}
			break;
		}

		// Descriptors.
		case OP("eq_desc"):
			// The comparison includes the arity: the same constructor with another number of
			// arguments is not equal.
			PUSH_B(word(A(in.n[1])) == in.address + 8 * in.n[0] + 2);
			break;
		case OP("eq_desc_b"):
			B(0) = B(0) == in.address + 8 * in.n[0] + 2;
			break;
		case OP("eqD_b"):
			// Unlike eq_desc_b, this keeps the descriptor word on the stack and pushes the answer
			// above it.
			PUSH_B(B(0) == in.address + 8 * in.n[0] + 2);
			break;
		case OP("eq_nulldesc"): {
			uint64_t d = word(A(in.n[0]));
			// Taking off 8 bytes for each argument brings the word back to the entry for arity 0,
			// so this matches the descriptor with any number of arguments.
			PUSH_B(in.address + 2 == d - 8 * half(d - 2));
			break;
		}
		case OP("get_node_arity"):
			PUSH_B(half(word(A(in.n[0])) - 2));
			break;
		case OP("get_desc_arity"): {
			uint64_t d = word(A(in.n[0]));
			PUSH_B(half(d + half(d) + 4));
			break;
		}
		case OP("get_desc_flags_b"):
			B(0) = half(B(0) - 6);
			break;
		case OP("get_desc0_number"):
			B(0) = word(B(0) - 18);
			break;
		case OP("is_record"):
			// This half word is the arity for a constructor but 256 plus the number of fields for
			// a record, so the two ranges are told apart by a value in between.
			PUSH_B(half(word(A(in.n[0])) - 2) > 127);
			break;

		// Control.
		case OP("jmp"):
			check_stacks();
			pc = code + in.target;
			continue;
		case OP("jmp_false"):
			if (b_stack[--bsp] == 0) {
				pc = code + in.target;
				continue;
			}
			break;
		case OP("jmp_true"):
			if (b_stack[--bsp] != 0) {
				pc = code + in.target;
				continue;
			}
			break;
		case OP("jsr"):
			check_stacks();
			// Operand 6 is the number of B parameters, or negative if not known. With bsp at 10
			// and 3 parameters the base is 7, and an rtn announcing one word then requires bsp to
			// be 8.
			c_frame_b_base[csp] = in.n[6] >= 0 ? bsp - in.n[6] : -1;
			// The return address is the instruction after this one.
			c_stack[csp++] = static_cast<int32_t>(&in - code) + 1;
			pc = code + in.target;
			continue;
		case OP("rtn"): {
			int64_t base = c_frame_b_base[csp - 1];
			// The words are counted only when both the call and the return say how many there
			// should be.
			if (base >= 0 && in.n[6] >= 0 && bsp != base + in.n[6])
				b_stack_layout_error(in, bsp - base);
			int32_t r = c_stack[--csp];
			pc = code + r;
			continue;
		}
		case OP("halt"):
			end_program(-1);
		case OP("jsr_eval"): {
			uint64_t node = A(in.n[0]);
			// An evaluated node needs no call. If operand 0 is above 0, the next instruction is
			// OP_POP_EVALUATED_COPY; it is skipped too, since no copy has been pushed.
			if (word(node) & 2) {
				pc += in.n[0] > 0 ? 2 : 1;
				continue;
			}
			check_stacks();
			// The entered code expects its node on top of the A stack, so a deeper node is pushed
			// once more. The original entry refers to the same node and sees the result.
			if (in.n[0] > 0)
				PUSH_A(node);
			c_frame_b_base[csp] = bsp;
			c_stack[csp++] = static_cast<int32_t>(&in - code) + 1;
			pc = code + code_index(word(node), in.line);
			continue;
		}
		case OP_POP_EVALUATED_COPY:
			--asp;
			break;
		case OP("jmp_eval"): {
			uint64_t node = A(0);
			// A tail call: no return address is pushed. If the node is evaluated, control goes
			// straight back to the caller; if not, the node's code will return there.
			if (word(node) & 2) {
				int32_t r = c_stack[--csp];
				pc = code + r;
				continue;
			}
			pc = code + code_index(word(node), in.line);
			continue;
		}
		case OP_COPY_INTO_BELOW: {
			// Once the result is popped, A(0) is the node below it. That node receives the value
			// and stays on top.
			uint64_t result = a_stack[--asp];
			copy_node_words(result, A(0));
			break;
		}
		case OP("jsr_ap"):
		case OP("jmp_ap"): {
			check_stacks();
			// jmp_ap pushes nothing and so returns to its caller's caller; from here on both forms
			// are the same.
			if (in.op == OP("jsr_ap")) {
				c_frame_b_base[csp] = bsp;
				c_stack[csp++] = static_cast<int32_t>(&in - code) + 1;
			}
			// With one argument the code is entered directly. Its 32-bit address is in the second
			// half of the descriptor entry for the function node's present arity, 2 bytes past the
			// address in the node.
			if (in.n[0] == 1) {
				uint64_t curry = word32(word(A(0)) + 2);
				pc = code + code_index(curry, in.line);
				continue;
			}
			// Several arguments are applied by a native routine. When it comes back the
			// application is done, so control returns through the C stack as after rtn.
			apply_nodes(in.n[0]);
			int32_t r = c_stack[--csp];
			pc = code + r;
			continue;
		}
		case OP("jmp_upd"):
			not_modelled(in);

		// Arrays.
		case OP("select"): {
			uint64_t array = a_stack[--asp];
			uint64_t index = b_stack[--bsp];
			check_index(array, index);
			uint64_t e = element_address(in, array, index);
			int kind = static_cast<int>(in.n[3]);
			if (kind == ELEMENT_RECORD) {
				int64_t na = in.n[0], nb = in.n[1];
				// Fields are pushed from last to first, leaving the first of each kind on top,
				// which is the order in which update pops them.
				for (int64_t j = na + nb - 1; j >= na; --j)
					PUSH_B(word(e + 8 * j));
				for (int64_t j = na - 1; j >= 0; --j)
					PUSH_A(word(e + 8 * j));
			} else if (element_on_a_stack(kind))
				PUSH_A(word(e));
			else
				PUSH_B(load_element(kind, e));
			break;
		}
		case OP("update"): {
			uint64_t array = a_stack[--asp];
			uint64_t index = b_stack[--bsp];
			check_index(array, index);
			uint64_t e = element_address(in, array, index);
			int kind = static_cast<int>(in.n[3]);
			if (kind == ELEMENT_RECORD) {
				int64_t na = in.n[0], nb = in.n[1];
				for (int64_t j = 0; j < na; ++j)
					word(e + 8 * j) = a_stack[--asp];
				for (int64_t j = na; j < na + nb; ++j)
					word(e + 8 * j) = b_stack[--bsp];
			} else if (element_on_a_stack(kind))
				word(e) = a_stack[--asp];
			else
				store_element(kind, e, b_stack[--bsp]);
			// The array is changed in place, and the same one is pushed again.
			PUSH_A(array);
			break;
		}
		case OP("replace"): {
			uint64_t array = a_stack[--asp];
			uint64_t index = b_stack[--bsp];
			check_index(array, index);
			uint64_t e = element_address(in, array, index);
			int kind = static_cast<int>(in.n[3]);
			if (kind == ELEMENT_RECORD) {
				int64_t na = in.n[0], nb = in.n[1];
				// The old fields have to be put aside, because the new ones overwrite them before
				// the stacks have room for the old. The buffer limits this to 64 fields; a larger
				// record ends the program.
				uint64_t old[64];
				if (na + nb > 64)
					not_modelled(in);
				for (int64_t j = 0; j < na + nb; ++j)
					old[j] = word(e + 8 * j);
				for (int64_t j = 0; j < na; ++j)
					word(e + 8 * j) = a_stack[--asp];
				for (int64_t j = na; j < na + nb; ++j)
					word(e + 8 * j) = b_stack[--bsp];
				// The array goes below the old A fields, the same order as for a single node
				// element.
				PUSH_A(array);
				for (int64_t j = na + nb - 1; j >= na; --j)
					PUSH_B(old[j]);
				for (int64_t j = na - 1; j >= 0; --j)
					PUSH_A(old[j]);
			} else if (element_on_a_stack(kind)) {
				uint64_t old = word(e);
				// The new element is on top now that the array has been popped; its slot takes the
				// array, and the old element goes above it.
				word(e) = A(0);
				A(0) = array;
				PUSH_A(old);
			} else {
				uint64_t old = load_element(kind, e);
				store_element(kind, e, B(0));
				B(0) = old;
				PUSH_A(array);
			}
			break;
		}
		case OP("push_arraysize"):
			PUSH_B(word(a_stack[--asp] + 8));
			break;
		case OP("create_array"):
		case OP("create_array_"): {
			int kind = static_cast<int>(in.n[3]);
			bool initial = in.op == OP("create_array");
			// The element count is on top, above any initial B values, so it is popped first.
			uint64_t count = b_stack[--bsp];
			int64_t na = in.n[0], nb = in.n[1];
			uint64_t array = new_array(kind, count, na + nb, in.address);
			uint64_t elements = element_address(in, array, 0);
			if (kind == ELEMENT_RECORD) {
				for (uint64_t k = 0; k < count; ++k) {
					uint64_t e = elements + 8 * (na + nb) * k;
					// Without an initial value the A fields are set to the static Nil node, so
					// that they refer to a proper node from the start. B fields are left unset.
					for (int64_t j = 0; j < na; ++j)
						word(e + 8 * j) = initial ? A(j) : rt.Nil - 8;
					if (initial)
						for (int64_t j = 0; j < nb; ++j)
							word(e + 8 * (na + j)) = B(j);
				}
				// Every element copies the same stack entries, so they are popped once after the
				// loop, also when the count is 0.
				if (initial) {
					asp -= na;
					bsp -= nb;
				}
			} else if (element_on_a_stack(kind)) {
				uint64_t value = initial ? a_stack[--asp] : rt.Nil - 8;
				for (uint64_t k = 0; k < count; ++k)
					word(elements + 8 * k) = value;
			} else if (initial) {
				uint64_t value = b_stack[--bsp];
				// For one-byte elements the whole array is set at once; the other kinds go through
				// store_element, which converts the value to its stored width.
				if (kind == ELEMENT_CHAR || kind == ELEMENT_BOOL)
					std::memset(memory + elements, static_cast<int>(value & 255), count);
				else
					for (uint64_t k = 0; k < count; ++k)
						store_element(kind, element_address(in, array, k), value);
			}
			PUSH_A(array);
			break;
		}

		// Strings.
		case OP("catS"): {
			// The operands stay on the A stack and the new string is pushed above them.
			uint64_t s1 = A(in.n[1]), s2 = A(in.n[2]);
			uint64_t l1 = word(s1 + 8), l2 = word(s2 + 8);
			uint64_t s = fresh_string(l1 + l2);
			std::memcpy(memory + s + 16, memory + s1 + 16, l1);
			std::memcpy(memory + s + 16 + l1, memory + s2 + 16, l2);
			PUSH_A(s);
			break;
		}
		case OP("cmpS"):
			PUSH_B(static_cast<uint64_t>(static_cast<int64_t>(compare_strings(A(in.n[0]), A(in.n[1])))));
			break;
		case OP("eqAC_a"): {
			uint64_t s = a_stack[--asp];
			PUSH_B(compare_strings(s, in.address) == 0);
			break;
		}
		case OP("sliceS"): {
			uint64_t s = A(in.n[1]);
			// The first index is on top and the last, which is included, below it. Both are cut to
			// the string: for "hello" with 1 and 9 the last becomes 4 and the result is "ello". A
			// range with nothing in it gives the shared empty string.
			int64_t first = static_cast<int64_t>(b_stack[bsp - 1]);
			int64_t last = static_cast<int64_t>(b_stack[bsp - 2]);
			bsp -= 2;
			int64_t length = static_cast<int64_t>(word(s + 8));
			if (first < 0)
				first = 0;
			if (last >= length)
				last = length - 1;
			if (first >= length || last < first) {
				PUSH_A(rt.empty_string);
				break;
			}
			PUSH_A(new_string(reinterpret_cast<const char *>(memory + s + 16 + first), last - first + 1));
			break;
		}
		case OP("updateS"): {
			uint64_t s = A(in.n[1]);
			int64_t index = static_cast<int64_t>(b_stack[bsp - 1]);
			uint64_t c = b_stack[bsp - 2];
			bsp -= 2;
			int64_t length = static_cast<int64_t>(word(s + 8));
			if (index < 0)
				runtime_error_stderr("Index negative in UPDATE string.\n");
			if (index >= length)
				runtime_error_stderr("Index too high in UPDATE string.\n");
			// The character is written into a copy, so other references to the string do not see
			// the change.
			uint64_t copy = new_string(reinterpret_cast<const char *>(memory + s + 16), length);
			byte_at(copy + 16 + index) = static_cast<uint8_t>(c);
			PUSH_A(copy);
			break;
		}
		case OP("eq_symbol"):
			PUSH_B(equal_symbols(A(in.n[0]), A(in.n[1])));
			break;
		case OP("CtoAC"): {
			char c = static_cast<char>(b_stack[--bsp]);
			PUSH_A(new_string(&c, 1));
			break;
		}
		case OP("pushzs"):
			PUSH_B(in.address);
			break;

		// Printing.
		case OP("print"):
			out_bytes(in.text, std::strlen(in.text));
			break;
		case OP("print_sc"):
			if (!(runtime_flags & FLAG_BASIC_ONLY))
				out_bytes(in.text, std::strlen(in.text));
			break;
		case OP("print_char"):
			out_char(static_cast<char>(b_stack[--bsp]));
			break;
		case OP("print_int"):
			out_int(static_cast<int64_t>(b_stack[--bsp]));
			break;
		case OP("print_real"):
			out_real(bits_real(b_stack[--bsp]));
			break;
		case OP("print_symbol"):
			print_symbol(A(in.n[0]), false);
			break;
		case OP("print_symbol_sc"):
			print_symbol(A(in.n[0]), true);
			break;
		case OP("printD"):
			print_descriptor_name(B(0));
			break;

		// Constant applicative forms.
		case OP("pushcaf"): {
			// Word 0 of a constant says whether it is filled, then come the A values and after
			// them the B values. Pushing from last to first restores the order fillcaf found them
			// in.
			uint64_t k = in.address;
			int64_t a = in.n[0], b = in.n[1];
			for (int64_t j = b; j >= 1; --j)
				PUSH_B(word(k + 8 * (a + j)));
			for (int64_t j = a; j >= 1; --j)
				PUSH_A(word(k + 8 * j));
			break;
		}
		case OP("testcaf"):
			PUSH_B(word(in.address));
			break;
		case OP("fillcaf"): {
			uint64_t k = in.address;
			int64_t a = in.n[0], b = in.n[1];
			// Word 0 is the number of A values, but at least 1, since testcaf takes zero to mean
			// that the constant has not been computed.
			word(k) = a > 0 ? a : 1;
			for (int64_t j = 0; j < a; ++j)
				word(k + 8 * (1 + j)) = A(j);
			for (int64_t j = 0; j < b; ++j)
				word(k + 8 * (1 + (a > 0 ? a : 0) + j)) = B(j);
			if (a > 0) {
				// Constants with A values are chained so that the nodes they refer to can be
				// found. rt.caf_listp locates the last one; the word before that constant is its
				// link, which is set to the new one, and the new one becomes the last.
				uint64_t q = word(rt.caf_listp);
				word(q - 8) = k;
				word(rt.caf_listp) = k;
			}
			break;
		}
		case OP("push_finalizers"):
			PUSH_A(word(rt.finalizer_list));
			break;
		case OP("set_finalizers"):
			word(rt.finalizer_list) = A(0);
			break;

		// Big integers.
		case OP("pushZ"):
			push_big_integer(in.text, in.length);
			break;
		case OP("pushZR"):
			push_big_rational(static_cast<int>(in.n[0]), in.text, in.length, static_cast<int>(in.n[1]));
			break;
		case OP("jmp_not_eqZ"):
			if (big_integer_differs(in.text, in.length)) {
				pc = code + in.target;
				continue;
			}
			break;

		case OP_NATIVE:
			check_stacks();
			// The routine is reached like any called code, so the return address is still on the C
			// stack. It is popped only afterwards, because a nested run inside the routine pushes
			// and pops above it.
			call_native(in);
			{
				int32_t r = c_stack[--csp];
				pc = code + r;
			}
			continue;
		case OP_RETURN_TO_NATIVE:
			// The return that led here has already popped this run's entry, so csp is back where
			// it was when run was called.
			return;
		case OP_END:
			std::fflush(stdout);
			std::fprintf(stderr, "abcrun: control ran off the end of the program\n");
			end_program(-1);
		default:
			not_modelled(in);
		}
		// Reached by break only; jumps, calls and returns have gone round by continue.
		++pc;
	}
}

} // namespace abcrun
