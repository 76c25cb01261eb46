// Loading: the shared reader reads the ABC text and hands every instruction
// to a recorder (entered in the instruction table in place of torvel's
// translation routines); data directives lay their bytes out in the address
// space at once, instructions are appended to the program, and the label
// references are resolved when the whole file has been read.
#include "abcrun/abcrun.h"
#include "abcrun/opcodes.h"
#include "abcrun/semantics.h"

#include "abc/reader/instruction_table.h"
#include "abc/reader/reader.h"
#include "driver/pools.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

// The reader calls these two directly instead of through the table.
void define_code_label(const char *name);
void define_implab(const char *label, const char *entry_label);

namespace abcrun {

// The index of an entry is its label id, and ids, not references, are what the loader stores: any
// find_label that adds a label may move the vector and leave an older reference dangling.
std::vector<label> labels;
// Instructions in the order read, with the stubs of resolve behind them. A label's code field is
// an index into this vector.
std::vector<instruction> program;
// Stays -1 until a .start with a real label is read; load_program takes a negative value as
// failure.
int start_instruction = -1;
runtime_addresses rt;

// Maps a name to the label it means at present. .newlocallabel rebinds a name, so several labels
// may carry the same name while only the latest is found here.
static std::unordered_map<std::string, int> label_table;
// Filled on demand by code_address, so code ids are dense and follow the order in which addresses
// were first asked for.
static std::vector<int> code_slots; // code id -> label id

// One line's operands, in the order the pattern read them.
struct operands {
	int64_t ints[8];
	int int_count = 0;
	double reals[2];
	int real_count = 0;
	const char *texts[4];
	int text_lengths[4];
	int text_count = 0;
	bool counted_strings = false;
	// True from the moment a text is added until its length or another operand follows; the int
	// overload of add_operand reads it.
	bool pending_text = false;
};

// Texts of the program (strings, bit strings) live until the end of the run.
static const char *keep_text(const char *text, int length)
{
	// One byte more than the length, for the closing zero: the copy may hold zero bytes inside and
	// still works as a C string.
	char *copy = static_cast<char *>(std::malloc(length + 1));
	std::memcpy(copy, text, length);
	copy[length] = '\0';
	return copy;
}

static void add_operand(operands &o, int64_t v)
{
	o.pending_text = false;
	o.ints[o.int_count++] = v;
}
static void add_operand(operands &o, double v)
{
	o.pending_text = false;
	o.reals[o.real_count++] = v;
}
static void add_operand(operands &o, const char *text)
{
	o.texts[o.text_count] = text;
	// A null text is a missing optional operand and gets length -1; load_line tests the pointer
	// before it makes a label of such an operand.
	o.text_lengths[o.text_count] = text == nullptr ? -1 : static_cast<int>(std::strlen(text));
	++o.text_count;
	o.pending_text = true;
}
// Separates lengths from numbers. With a counted pattern the calls ("abc", then 3, then 5) give
// one text of length 3 and ints {5}; with any other pattern the same calls give ints {3, 5}.
static void add_operand(operands &o, int v)
{
	// In a pattern with a string, the int right after a text is its length.
	if (o.counted_strings && o.pending_text) {
		// The reader's length replaces the strlen guess, which would cut a string at its first
		// zero byte.
		o.text_lengths[o.text_count - 1] = v;
		o.pending_text = false;
		return;
	}
	add_operand(o, static_cast<int64_t>(v));
}
static void add_operand(operands &o, uint32_t v)
{
	add_operand(o, static_cast<int64_t>(v));
}
static void add_operand(operands &o, float v)
{
	add_operand(o, static_cast<double>(v));
}
static void add_operand(operands &o, const uint32_t *)
{
	o.pending_text = false; // B types of .d and .o: the stacks are exact here
}

static void load_line(int opcode, operands &o);

// Only the specialization below has a body, so a routine type that is not a plain void function
// pointer fails to compile.
template <int opcode, bool counted_strings, typename routine_type> struct recorder;
// Takes the parameter list apart from the routine type, so that call has the very signature the
// reader uses when it calls through the table. The opcode is a template argument because the
// reader does not pass it.
template <int opcode, bool counted_strings, typename... arguments>
struct recorder<opcode, counted_strings, void (*)(arguments...)> {
	static void call(arguments... a)
	{
		operands o;
		// Has to be set before the first add_operand, which decides by it what an int means. The
		// comma fold below runs left to right and so keeps the operand order.
		o.counted_strings = counted_strings;
		(add_operand(o, a), ...);
		load_line(opcode, o);
	}
};

// Exact comparison with the pattern names in which a text is followed by its length. It is
// constexpr because the answer is a template argument of recorder. A new pattern with counted
// texts must be added here, or its lengths land among the ints.
static constexpr bool has_counted_string(std::string_view pattern)
{
	for (std::string_view p : {"string", "long_string", "ignored_string", "label3_natural_natural_raw_string",
	                           "c_name_string", "c_name_label_string", "string_optional_string",
	                           "label_natural_raw_string", "label_label_natural_bit_raw_string", "raw_string",
	                           "label_record_types_natural_natural_raw_string", "label_string",
	                           "label_string_optional_string", "big_integer", "big_integer_label", "big_rational"})
		if (p == pattern)
			return true;
	return false;
}

static void enter_recorders()
{
	// The table must be built first, since set looks the entries up in it and overwrites their
	// routine field; reading may begin only after that.
	build_instruction_table();
	int index = 0;
	auto set = [&](const char *name, translation_routine routine) {
		const instruction_entry *entry = lookup_instruction(name);
		const_cast<instruction_entry *>(entry)->routine = routine;
		++index;
	};
// Expands once per instruction of INSTRUCTION_LIST: the pattern name is used as a string for
// has_counted_string and pasted into the type routine_<pattern>, from which recorder takes its
// parameters.
#define INSTRUCTION(name, pattern, routine) \
	set(name, reinterpret_cast<translation_routine>( \
	              &recorder<OP(name), has_counted_string(#pattern), routine_##pattern>::call));
	INSTRUCTION_LIST
#undef INSTRUCTION
}

// Labels.

static void set_native(label &l)
{
	// Names that must match as a whole. They are tried before the numbered prefixes, and a name
	// found in neither table leaves the label as it was.
	static const struct {
		const char *name;
		native_kind kind;
	} fixed[] = {
		{"halt", NATIVE_HALT},
		{"__cycle__in__spine", NATIVE_CYCLE},
		{"__reserve", NATIVE_CYCLE},
		{"__indirection", NATIVE_INDIRECTION},
		{"eval__fill", NATIVE_EVAL_FILL},
		{"yet__args__needed", NATIVE_YET_ARGS_NEEDED},
		{"print__result", NATIVE_PRINT_RESULT},
		{"print__string", NATIVE_PRINT_STRING},
		{"print__string__sc", NATIVE_PRINT_STRING_SC},
		{"int__to__string", NATIVE_INT_TO_STRING},
		{"real__to__string", NATIVE_REAL_TO_STRING},
		{"bool__to__string", NATIVE_BOOL_TO_STRING},
		{"descriptor__name__to__string", NATIVE_DESCRIPTOR_NAME_TO_STRING},
		{"characters__to__string", NATIVE_CHARACTERS_TO_STRING},
		{"copy__graph__to__string", NATIVE_COPY_GRAPH_TO_STRING},
		{"copy__string__to__graph", NATIVE_COPY_STRING_TO_GRAPH},
		{"stack__overflow", NATIVE_STACK_OVERFLOW},
		{"index__error", NATIVE_INDEX_ERROR},
		{"ItoP", NATIVE_ITOP},
	};
	for (const auto &f : fixed)
		if (l.name == f.name) {
			l.native = f.kind;
			// -1 tells the unnumbered yet__args__needed from the numbered ones, whose count may be
			// 0.
			l.native_n = f.kind == NATIVE_YET_ARGS_NEEDED ? -1 : 0;
			return;
		}
	static const struct {
		const char *prefix;
		native_kind kind;
	} numbered[] = {
		{"eval__upd__", NATIVE_EVAL_UPD},
		{"yet__args__needed__", NATIVE_YET_ARGS_NEEDED},
		{"ap__", NATIVE_AP},
		{"add__empty__node__", NATIVE_ADD_EMPTY_NODE},
		{"jmpupd__", NATIVE_JMPUPD},
		{"__c", NATIVE_CYCLE},
	};
	// A match needs the prefix and then one to three digits and nothing else: ap__12 gives
	// NATIVE_AP with native_n 12, while ap__, ap__1234 and ap__1x stay ordinary labels.
	for (const auto &f : numbered) {
		size_t n = std::strlen(f.prefix);
		if (l.name.size() > n && l.name.compare(0, n, f.prefix) == 0 &&
		    l.name.find_first_not_of("0123456789", n) == std::string::npos && l.name.size() - n <= 3) {
			l.native = f.kind;
			l.native_n = std::atoi(l.name.c_str() + n);
			return;
		}
	}
}

// Looks a name up and creates the label at its first mention, so forward references need no
// special treatment; whether it was ever given code or data is sorted out in resolve.
int find_label(const std::string &name)
{
	auto found = label_table.find(name);
	if (found != label_table.end())
		return found->second;
	int id = static_cast<int>(labels.size());
	labels.push_back(label{});
	// The name goes in before set_native, which matches on it.
	labels.back().name = name;
	set_native(labels.back());
	label_table.emplace(name, id);
	return id;
}

// Gives a label its code slot at the first request and the same address ever after. The address is
// a number in the program's address space, not an index into program; code_label_of_address turns
// it back into a label.
uint64_t code_address(int label_id)
{
	label &l = labels[label_id];
	if (l.code_id < 0) {
		l.code_id = static_cast<int>(code_slots.size());
		code_slots.push_back(label_id);
	}
	return CODE_BASE + CODE_SLOT * l.code_id + CODE_ENTRY_OFFSET;
}

int code_label_of_address(uint64_t address)
{
	// Keeps the unsigned subtraction below from wrapping round.
	if (address < CODE_BASE + CODE_ENTRY_OFFSET)
		return -1;
	uint64_t offset = address - CODE_BASE - CODE_ENTRY_OFFSET;
	// Only the exact entry point of a slot already handed out counts as a code address; anything
	// between two entries or past the last slot gives -1.
	if (offset % CODE_SLOT != 0 || offset / CODE_SLOT >= code_slots.size())
		return -1;
	return code_slots[offset / CODE_SLOT];
}

// The address a label stands for: data labels their data, every other label
// a code address.
static uint64_t label_address(int id)
{
	// Comes before the data test, so a label with an implab entry stands for that entry even if it
	// has data too. The recursion follows entries that are themselves such labels.
	if (labels[id].implab_entry >= 0)
		return label_address(labels[id].implab_entry);
	if (labels[id].data != 0)
		return labels[id].data;
	// Asking has a side effect, as a code slot is taken. A label whose data is still to come would
	// wrongly get a code address, which is why references wait in fixups until resolve.
	return code_address(id);
}

// Data.

static uint64_t data_pointer = DATA_BASE;

// A place in the data that must receive a label's address once the whole file has been read.
struct fixup {
	uint64_t address;
	int label_id;
	int kind; // 0: 32-bit address, 1: 64-bit address + 2
};
static std::vector<fixup> fixups;

// The alignment must be a power of two. With 8, a pointer of 13 becomes (13 + 7) & ~7 = 16, and 16
// stays 16.
static void data_align(uint64_t alignment)
{
	data_pointer = (data_pointer + alignment - 1) & ~(alignment - 1);
}
static void emit_quad(uint64_t v)
{
	word(data_pointer) = v;
	data_pointer += 8;
}
static void emit_half_pair(uint16_t x, uint16_t y)
{
	half(data_pointer) = x;
	half(data_pointer + 2) = y;
	data_pointer += 4;
}
static void emit_reference(int label_id)
{
	// Only the place is noted; the four bytes are skipped here and written by resolve.
	fixups.push_back({data_pointer, label_id, 0});
	data_pointer += 4;
}
static void emit_descriptor_word(int label_id)
{
	fixups.push_back({data_pointer, label_id, 1});
	data_pointer += 8;
}
// Layout is a 32-bit length, the bytes, then padding to 4: "_system" takes 4 + 7 = 11 bytes and
// the pointer moves on by 12.
static void emit_counted_text(const char *text, int length)
{
	word32(data_pointer) = length;
	std::memcpy(memory + data_pointer + 4, text, length);
	data_pointer += 4 + length;
	data_align(4);
}
static void emit_zero_ended_text(const char *text, int length)
{
	std::memcpy(memory + data_pointer, text, length);
	// The closing zero is skipped, not written: the address space is mapped zero-filled and the
	// data pointer never goes back.
	data_pointer += length + 1;
	data_align(4);
}

// Every data directive starts a new piece.
static uint64_t define_data(int label_id)
{
	data_align(8);
	// A non-zero data field is what marks a label as data, both for label_address and for the stub
	// passes of resolve.
	labels[label_id].data = data_pointer;
	labels[label_id].defined = true;
	return data_pointer;
}

// Label id of the module that descriptors and records refer to from here on, until the next
// .module.
static int current_module = -1;

// The module word is always there (0 while no module has been declared):
// the read rules find the name at a fixed distance after it.
static void emit_module_reference()
{
	if (current_module >= 0)
		emit_reference(current_module);
	else {
		word32(data_pointer) = 0;
		data_pointer += 4;
	}
}

// The name record of a descriptor or record, where pushD finds it.
static void emit_name(int label_id, const char *name, int length)
{
	// Must be noted before the text is laid out, because that moves the pointer.
	labels[label_id].link = data_pointer;
	emit_counted_text(name, length);
}

// Numbered labels serve k from 0 to 31; from 32 on all share the unnumbered one.
static int yet_args_needed_label(int k)
{
	return k >= 32 ? find_label("yet__args__needed") : find_label("yet__args__needed__" + std::to_string(k));
}

// For arity 2 the layout from d is: (0, 16) and yet__args__needed__0 at 0, (1, 8) and curry at 8,
// (2, 0) at 16, flags and arity at 20, the module reference at 24, the name record at 28. With
// arity 0 curry is not used, so -1 will do.
static void define_descriptor(int d, int curry, int arity, int flags, const char *name, int length)
{
	// Aligning before the descriptor word makes the alignment in define_data a no-op; otherwise
	// padding could come between that word and the descriptor, and the word must lie directly at d
	// - 8.
	data_align(8);
	emit_descriptor_word(d);
	define_data(d);
	for (int i = 0; i <= arity; ++i) {
		emit_half_pair(i, 8 * (arity - i));
		if (i < arity - 1)
			emit_reference(yet_args_needed_label(i));
		else if (i == arity - 1)
			emit_reference(curry);
	}
	emit_half_pair(flags, arity);
	emit_module_reference();
	emit_name(d, name, length);
}

static void define_record(int r, const char *types, int a, int b, const char *name, int length)
{
	data_align(8);
	// module reference and name reference before the descriptor
	word32(data_pointer) = 0;
	data_pointer += 4;
	uint64_t name_reference = data_pointer;
	// The two 4-byte references after the alignment to 8 bring the descriptor itself to a multiple
	// of 8 as well.
	data_pointer += 4;
	uint64_t start = data_pointer;
	labels[r].data = start;
	labels[r].defined = true;
	if (current_module >= 0)
		fixups.push_back({start - 8, current_module, 0});
	// With a = 1 and b = 2 this writes 259 and 1: the first half word holds 256 plus the total
	// size, the second the a part alone.
	emit_half_pair(256 + a + b, a);
	// The descriptor gets a changed copy of the type string, with p turned into i and w into a:
	// "pwi" is stored as "iai".
	std::string t(types);
	for (char &c : t) {
		if (c == 'p')
			c = 'i';
		else if (c == 'w')
			c = 'a';
	}
	emit_zero_ended_text(t.c_str(), static_cast<int>(t.size()));
	// No fixup is needed, since the name record is the next thing laid out and its address is
	// known. This has to precede emit_name, which moves the pointer.
	word32(name_reference) = static_cast<uint32_t>(data_pointer);
	emit_name(r, name, length);
}

// The run-time's own data, in the order the collectors of a generated
// program rely on (the basic descriptors first).
static void define_runtime_data()
{
	int system = find_label("m__system");
	define_data(system);
	emit_counted_text("_system", 7);
	// Makes the descriptors that follow refer to this module.
	current_module = system;
	auto basic = [&](const char *label_name, const char *name) {
		int d = find_label(label_name);
		define_descriptor(d, -1, 0, 0, name, static_cast<int>(std::strlen(name)));
		return labels[d].data;
	};
	rt.ARRAY = basic("__ARRAY__", "__ARRAY__");
	rt.STRING = basic("__STRING__", "__STRING__");
	rt.REAL = basic("REAL", "REAL");
	rt.INT = basic("dINT", "INT");
	rt.REAL32 = basic("REAL32", "REAL32");
	rt.INT32 = basic("INT32", "INT32");
	rt.BOOL = basic("BOOL", "BOOL");
	rt.CHAR = basic("CHAR", "CHAR");
	rt.EMPTY = basic("EMPTY", "EMPTY");
	rt.FILE_ = basic("FILE", "FILE");
	rt.FLOAT = basic("FLOAT", "FLOAT");
	rt.ind = basic("__ind", "_ind");
	rt.Nil = basic("__Nil", "Nil");
	int cons = find_label("Cons");
	// The curry entry is the one for arity - 1, here 1, which is also what .desc picks for
	// __add__arg.
	define_descriptor(cons, yet_args_needed_label(1), 2, 0, "Cons", 4);
	rt.Cons = labels[cons].data;
	int tuple = find_label("__Tuple");
	define_descriptor(tuple, yet_args_needed_label(31), 32, 0, "_Tuple", 6);
	rt.Tuple = labels[tuple].data;
	// Lets both spellings find the one descriptor, so that no second label is made when a program
	// says _Tuple.
	label_table["_Tuple"] = tuple;
	int array_constructor = find_label("ARRAY");
	define_descriptor(array_constructor, yet_args_needed_label(0), 1, 0, "ARRAY", 5);
	rt.ARRAY_constructor = labels[array_constructor].data;

	// Lays out a ready string node: descriptor word, length, then the bytes padded to 8. "False"
	// has 5 bytes and takes (5 + 7) & ~7 = 8. It needs rt.STRING, so the basic descriptors come
	// first.
	auto static_string = [&](const char *text) {
		data_align(8);
		uint64_t s = data_pointer;
		uint64_t length = std::strlen(text);
		emit_quad(rt.STRING + 2);
		emit_quad(length);
		std::memcpy(memory + data_pointer, text, length);
		data_pointer += (length + 7) & ~7ull;
		return s;
	};
	rt.true_string = static_string("True");
	rt.false_string = static_string("False");
	rt.empty_string = static_string("");

	rt.small_integers = define_data(find_label("small__integers"));
	// Each node is 16 bytes, so the one for v lies at small_integers + 16 * v; 5 is found at
	// offset 80.
	for (int v = 0; v <= 32; ++v) {
		emit_quad(rt.INT + 2);
		emit_quad(v);
	}
	rt.static_characters = define_data(find_label("static__characters"));
	for (int c = 0; c < 256; ++c) {
		emit_quad(rt.CHAR + 2);
		emit_quad(c);
	}
	// fillcaf links a new record through the word before the one caf_listp
	// names, so the list starts at a record of no words.
	emit_quad(0);
	uint64_t caf_list = data_pointer;
	emit_quad(0);
	rt.caf_listp = define_data(find_label("caf__listp"));
	emit_quad(caf_list);
	rt.finalizer_list = define_data(find_label("finalizer__list"));
	// The word at Nil - 8 is the descriptor word in front of Nil, which resolve fills with Nil +
	// 2, so its address serves as that of a complete Nil node.
	emit_quad(rt.Nil - 8);
	// Each mask is 16 bytes long, so one alignment here puts both on a 16-byte boundary.
	data_align(16);
	rt.sign_real_mask = define_data(find_label("sign__real__mask"));
	emit_quad(0x8000000000000000ull);
	emit_quad(0x8000000000000000ull);
	define_data(find_label("abs__real__mask"));
	emit_quad(0x7fffffffffffffffull);
	emit_quad(0x7fffffffffffffffull);
	// The program's own descriptors must not be credited to _system; before its first .module they
	// get a module word of 0.
	current_module = -1;
}

// Code.

static int pending_n_descriptor = -1; // label id, or -1
static int64_t pending_n_arity = 0;
// What .n, .nu and .a announce is held in these variables until define_code attaches it to the
// next code label and clears it.
static bool pending_n = false;
static int pending_a_entry = -1;
static int pending_a_count = 0;

struct node_entry_prefix {
	int label_id;
	int descriptor; // label id or -1
	int64_t arity;
};
static std::vector<node_entry_prefix> prefixes;

// Binds a label to the position of the next instruction appended, so labels in a row share one
// index. Pending .n and .a data go to the first of them only.
static void define_code(int id)
{
	label &l = labels[id];
	l.code = static_cast<int>(program.size());
	l.defined = true;
	if (pending_n) {
		prefixes.push_back({id, pending_n_descriptor, pending_n_arity});
		pending_n = false;
	}
	if (pending_a_entry >= 0) {
		l.apply_entry = pending_a_entry;
		l.apply_empty_nodes = pending_a_count;
		pending_a_entry = -1;
	}
}

// The returned reference is good only until the next append, which may move the program. Label
// fields start at -1 because 0 is a valid label id.
static instruction &append(uint16_t op)
{
	program.push_back(instruction{});
	instruction &in = program.back();
	in.op = op;
	in.line = line_number;
	in.target = -1;
	in.label_id = -1;
	in.label_id2 = -1;
	return in;
}

static std::string text_of(const operands &o, int i)
{
	return std::string(o.texts[i], o.text_lengths[i]);
}

// The B count of the last .d, for the check of returns; -1 when none is
// pending.
static int64_t pending_d_b_count = -1;

// The first switch deals with directives, which return without adding code. Everything else
// becomes one instruction with its numbers copied; the second switch places texts by opcode, the
// general rule after it takes the first two as labels, and the last steps adjust or split single
// instructions.
static void load_line(int opcode, operands &o)
{
	switch (opcode) {
	case OP(".d"):
		pending_d_b_count = o.ints[1];
		return;
	// Directives that only describe or annotate.
	case OP(".o"):
	case OP(".code"):
	case OP(".end"):
	case OP(".endinfo"):
	case OP(".inline"):
	case OP(".implib"):
	case OP(".impobj"):
	case OP(".keep"):
	case OP(".depend"):
	case OP(".n_string"):
	case OP(".comp"):
	case OP(".pb"):
	case OP(".pd"):
	case OP(".pe"):
	case OP(".pl"):
	case OP(".pld"):
	case OP(".pn"):
	case OP(".pt"):
	case OP(".export"):
	case OP(".impdesc"):
	case OP("no_op"):
	case OP("release"):
	case OP("CtoI"):
	case OP("getWL"):
	case OP("putWL"):
	case OP("setwait"):
		return;
	case OP(".module"): {
		int m = find_label(o.texts[0]);
		define_data(m);
		emit_counted_text(o.texts[1], o.text_lengths[1]);
		current_module = m;
		return;
	}
	case OP(".string"): {
		define_data(find_label(o.texts[0]));
		emit_counted_text(o.texts[1], o.text_lengths[1]);
		return;
	}
	case OP(".desc"):
	case OP(".descexp"): {
		int d = find_label(o.texts[0]);
		int arity = static_cast<int>(o.ints[0]);
		// With __add__arg and arity 3 the curry entry is yet__args__needed__2; any other text
		// names the entry itself.
		int curry = std::strcmp(o.texts[2], "__add__arg") == 0 ? yet_args_needed_label(arity - 1)
		                                                       : find_label(o.texts[2]);
		define_descriptor(d, curry, arity, static_cast<int>(o.ints[1]), o.texts[3], o.text_lengths[3]);
		return;
	}
	case OP(".desc0"): {
		int d = find_label(o.texts[0]);
		data_align(8);
		// The number ends up at d - 16, in front of the usual descriptor word at d - 8.
		emit_quad(o.ints[0]);
		emit_descriptor_word(d);
		define_data(d);
		emit_half_pair(0, 0);
		emit_half_pair(0, 0);
		emit_module_reference();
		emit_name(d, o.texts[1], o.text_lengths[1]);
		return;
	}
	case OP(".descn"): {
		int d = find_label(o.texts[0]);
		data_align(8);
		emit_descriptor_word(d);
		define_data(d);
		emit_half_pair(static_cast<uint16_t>(o.ints[0]), 0);
		emit_half_pair(static_cast<uint16_t>(o.ints[1]), 0);
		emit_module_reference();
		emit_name(d, o.texts[2], o.text_lengths[2]);
		return;
	}
	case OP(".descs"): {
		int d = find_label(o.texts[0]);
		// Names the descriptor whose address goes into the word at d - 8, where the other
		// directives put d itself; "__" leaves that word out. INT is looked up as dINT, the label
		// under which the run-time's INT descriptor was defined.
		std::string t = o.texts[2];
		data_align(8);
		if (t != "__")
			emit_descriptor_word(find_label(t == "INT" ? "dINT" : t));
		define_data(d);
		emit_half_pair(0, 8);
		// Field positions are turned into byte offsets: 1 and 2 become 8 and 16. They fill the
		// place where a descriptor of arity 1 has its code reference.
		emit_half_pair(static_cast<uint16_t>(8 * o.ints[0]), static_cast<uint16_t>(8 * o.ints[1]));
		emit_half_pair(1, 0);
		emit_half_pair(0, 1);
		emit_module_reference();
		emit_name(d, o.texts[3], o.text_lengths[3]);
		return;
	}
	case OP(".record"):
		define_record(find_label(o.texts[0]), o.texts[1], static_cast<int>(o.ints[0]),
		              static_cast<int>(o.ints[1]), o.texts[2], o.text_lengths[2]);
		return;
	case OP(".caf"): {
		// With a = 1 and b = 2 one zero word precedes the label and four follow it. The word in
		// front, made only for a > 0, is the link that fillcaf uses.
		int a = static_cast<int>(o.ints[0]), b = static_cast<int>(o.ints[1]);
		data_align(8);
		if (a > 0)
			emit_quad(0);
		define_data(find_label(o.texts[0]));
		for (int i = 0; i < a + b + 1; ++i)
			emit_quad(0);
		return;
	}
	case OP(".n"):
	case OP(".nu"): {
		bool unboxed = opcode == OP(".nu");
		const char *d = o.texts[0];
		pending_n = true;
		pending_n_descriptor = std::strcmp(d, "__") == 0 ? -1 : find_label(d);
		// For .nu the counts 2 and 1 give 2 + 257 = 259, which is 1 in the second byte and the sum
		// 3 in the low byte.
		pending_n_arity = unboxed ? o.ints[0] + 257 * o.ints[1] : o.ints[0];
		return;
	}
	case OP(".a"):
		pending_a_count = static_cast<int>(o.ints[0]);
		pending_a_entry = find_label(o.texts[0]);
		return;
	// Makes a new label even if the name is known: instructions already read keep the old id,
	// later ones get the new. set_native is not called, so a local name cannot become a native
	// entry.
	case OP(".newlocallabel"): {
		int id = static_cast<int>(labels.size());
		labels.push_back(label{});
		labels.back().name = o.texts[0];
		label_table[o.texts[0]] = id;
		return;
	}
	case OP(".start"): {
		if (std::strcmp(o.texts[0], "__nostart__") == 0)
			return;
		// Execution begins at a jump of its own under the label __start, so the program's entry
		// label may be defined before or after this line.
		int s = find_label("__start");
		define_code(s);
		start_instruction = labels[s].code;
		instruction &in = append(OP("jmp"));
		in.label_id = find_label(o.texts[0]);
		return;
	}
	default:
		break;
	}

	instruction &in = append(static_cast<uint16_t>(opcode));
	// n[6] is kept free of operands, as jsr and rtn use it for the B count just below.
	for (int i = 0; i < o.int_count && i < 7; ++i)
		in.n[i] = o.ints[i];
	if (opcode == OP("jsr") || opcode == OP("rtn")) {
		in.n[6] = pending_d_b_count;
		// A .d describes one transfer of control, so the count is dropped once used; jmp and
		// jmp_upd drop it without recording it.
		pending_d_b_count = -1;
	} else if (opcode == OP("jmp") || opcode == OP("jmp_upd"))
		pending_d_b_count = -1;
	if (o.real_count > 0)
		in.r = o.reals[0];
	switch (opcode) {
	// Instructions whose texts are strings, not labels.
	case OP("print"):
	case OP("print_sc"):
	case OP("pushzs"):
	case OP("buildAC"):
	case OP("eqAC_a"):
	case OP("pushZ"):
	case OP("pushZR"):
	case OP("ccall"):
	case OP("centry"):
		if (o.text_count > 0) {
			// The string is the last text whatever precedes it; centry, for one, also has a label
			// in its second text.
			int last = o.text_count - 1;
			in.text = keep_text(o.texts[last], o.text_lengths[last]);
			in.length = o.text_lengths[last];
		}
		if (opcode == OP("centry"))
			in.label_id = find_label(o.texts[1]);
		if (opcode == OP("buildAC") || opcode == OP("eqAC_a")) {
			data_align(8);
			// The string node is built now, in the data area, and its address is final: these
			// instructions have no label, so resolve leaves address alone.
			in.address = data_pointer;
			emit_quad(rt.STRING + 2);
			emit_quad(in.length);
			std::memcpy(memory + data_pointer, in.text, in.length);
			data_pointer += (in.length + 7) & ~7;
		} else if (opcode == OP("pushzs")) {
			data_align(8);
			in.address = data_pointer;
			emit_zero_ended_text(in.text, in.length);
		}
		return;
	case OP("jmp_not_eqZ"):
		in.text = keep_text(o.texts[0], o.text_lengths[0]);
		in.length = o.text_lengths[0];
		in.label_id = find_label(o.texts[1]);
		return;
	// Bit strings come last.
	case OP("fill1"):
	case OP("fill2"):
	case OP("fill3"):
	case OP("fill1_r"):
	case OP("fill2_r"):
	case OP("fill3_r"):
	case OP("fillcp"):
	case OP("fillcp_u"): {
		int last = o.text_count - 1;
		in.text = keep_text(o.texts[last], o.text_lengths[last]);
		in.length = o.text_lengths[last];
		// The text count tells the forms apart: one text is the bit string alone, two add a label,
		// three add a second label.
		if (last >= 1)
			in.label_id = find_label(o.texts[0]);
		if (last >= 2)
			in.label_id2 = find_label(o.texts[1]);
		// In effect only for fillcp and fillcp_u, whose single label then serves as both; the
		// fill1 to fill3 forms keep label_id2 at -1.
		if (last == 1 && opcode != OP("fill1") && opcode != OP("fill2") && opcode != OP("fill3") &&
		    opcode != OP("fill1_r") && opcode != OP("fill2_r") && opcode != OP("fill3_r"))
			in.label_id2 = in.label_id;
		return;
	}
	case OP("pushL"):
	case OP("pushLc"):
		in.label_id = find_label(o.texts[0]);
		return;
	case OP("create"): {
		int64_t n = o.ints[0];
		in.n[0] = n;
		// create 3 refers to __c3, while create with 2 or less uses __cycle__in__spine.
		in.label_id = find_label(n > 2 ? "__c" + std::to_string(n) : std::string("__cycle__in__spine"));
		return;
	}
	default:
		break;
	}
	if (o.text_count > 0 && o.texts[0] != nullptr)
		in.label_id = find_label(text_of(o, 0));
	if (o.text_count > 1 && o.texts[1] != nullptr)
		in.label_id2 = find_label(text_of(o, 1));
	switch (opcode) {
	case OP("build"):
	case OP("fill"):
		// The name is tested once here and kept as a flag in n[5].
		if (in.label_id2 >= 0 && labels[in.label_id2].name == "__hnf")
			in.n[5] = 1;
		break;
	case OP("jmp"):
	case OP("jsr"):
		if (labels[in.label_id].name == "e__system__sAP") {
			// A call of this label is the same as applying to one argument, so it becomes jmp_ap
			// or jsr_ap with n = 1.
			in.op = opcode == OP("jmp") ? OP("jmp_ap") : OP("jsr_ap");
			in.n[0] = 1;
		}
		break;
	case OP("select"):
	case OP("update"):
	case OP("replace"):
	case OP("push_arraysize"):
	case OP("create_array"):
	case OP("create_array_"):
		// Worked out once from the name of the element's label, so that it need not be done at
		// each execution.
		in.n[3] = element_kind_of(labels[in.label_id].name);
		break;
	default:
		break;
	}
	// jsr_eval n with n > 0 drops its copy of the node on return; the two
	// halves of jmp_eval_upd and jmp_ap_upd are an evaluation or application
	// and the copy of its result into the node below.
	if (opcode == OP("jsr_eval") && in.n[0] > 0)
		append(OP_POP_EVALUATED_COPY);
	else if (opcode == OP("jmp_eval_upd")) {
		// The instruction just appended is rewritten as the first half: jmp_eval_upd ends up as
		// jsr_eval 0, the copy and rtn.
		program.back().op = OP("jsr_eval");
		program.back().n[0] = 0;
		append(OP_COPY_INTO_BELOW);
		append(OP("rtn"));
	} else if (opcode == OP("jmp_ap_upd")) {
		program.back().op = OP("jsr_ap");
		append(OP_COPY_INTO_BELOW);
		append(OP("rtn"));
	}
}

static void resolve()
{
	// Has to precede the stubs, or a program that runs off its last instruction would fall into
	// the first of them.
	append(OP_END);
	// Every native label used anywhere gets a stub instruction to jump to.
	for (size_t id = 0; id < labels.size(); ++id) {
		label &l = labels[id];
		// Labels with code or data need no stub. A label neither defined nor native is no load
		// error: it gets a NATIVE_UNDEFINED stub.
		if (l.code >= 0 || l.data != 0)
			continue;
		instruction &in = append(OP_NATIVE);
		in.native = l.native == NATIVE_NONE ? NATIVE_UNDEFINED : l.native;
		in.n[0] = l.native_n;
		in.label_id = static_cast<int>(id);
		l.code = static_cast<int>(program.size()) - 1;
	}
	append(OP_RETURN_TO_NATIVE);
	for (instruction &in : program) {
		if (in.label_id >= 0) {
			// address is the value the program sees when it handles the label, target the index in
			// program to continue at.
			in.address = label_address(in.label_id);
			in.target = labels[in.label_id].code;
		}
		if (in.label_id2 >= 0)
			in.address2 = label_address(in.label_id2);
		switch (in.op) {
		case OP("pushD"):
			// pushD wants the name record, not the descriptor; a label without one keeps its
			// ordinary address.
			if (labels[in.label_id].link != 0)
				in.address = labels[in.label_id].link;
			break;
		case OP("eq_desc_b"):
			// In this instruction INT means the basic descriptor, which is registered as dINT, so
			// the address found by name is replaced.
			if (labels[in.label_id].name == "INT")
				in.address = rt.INT;
			break;
		default:
			break;
		}
	}
	for (const fixup &f : fixups) {
		uint64_t a = label_address(f.label_id);
		if (f.kind == 0)
			word32(f.address) = static_cast<uint32_t>(a);
		else
			word(f.address) = a + 2;
	}
	// Code addresses are handed out while resolving; the prefixes of every
	// code slot (node entry descriptor and arity word) are written last.
	for (const node_entry_prefix &p : prefixes) {
		uint64_t e = code_address(p.label_id);
		// The slot's entry offset leaves room for these two 32-bit words in front of the entry
		// address.
		word32(e - 8) = p.descriptor >= 0 ? static_cast<uint32_t>(label_address(p.descriptor)) : 0;
		word32(e - 4) = static_cast<uint32_t>(static_cast<int32_t>(p.arity));
	}
	rt.cycle_code = code_address(find_label("__cycle__in__spine"));
	word32(rt.cycle_code - 8) = static_cast<uint32_t>(rt.EMPTY);
	rt.indirection_code = code_address(find_label("__indirection"));
	word32(rt.indirection_code - 8) = static_cast<uint32_t>(rt.ind);
	word32(rt.indirection_code - 4) = static_cast<uint32_t>(-2);
	// Natives made after the stub pass (the two above) need stubs as well.
	for (size_t id = 0; id < labels.size(); ++id) {
		label &l = labels[id];
		if (l.code >= 0 || l.data != 0)
			continue;
		instruction &in = append(OP_NATIVE);
		in.native = l.native == NATIVE_NONE ? NATIVE_UNDEFINED : l.native;
		in.n[0] = l.native_n;
		in.label_id = static_cast<int>(id);
		l.code = static_cast<int>(program.size()) - 1;
	}
	// Comes last because the heap starts on the first 4096-byte boundary after all data: an end at
	// 5000 gives 8192. The caller derives the heap's end from this value.
	heap_pointer = (data_pointer + 4095) & ~4095ull;
	heap_base = heap_pointer;
}

bool load_program(const char *file_name)
{
	std::FILE *file = std::fopen(file_name, "rb");
	if (file == nullptr) {
		std::fprintf(stderr, "abcrun: cannot open %s\n", file_name);
		return false;
	}
	init_pools();
	enter_recorders();
	// Label ids for the run-time's entries used by the loader itself.
	find_label("__cycle__in__spine");
	// These labels are made before the file is read, so they exist when resolve runs even if the
	// program never mentions them.
	find_label("__indirection");
	// Must precede reading: string constants in the code use rt.STRING at once, and descriptors
	// look up names such as dINT that are defined here.
	define_runtime_data();
	bool read = read_abc_file(file);
	std::fclose(file);
	if (!read)
		return false;
	resolve();
	if (start_instruction < 0) {
		std::fprintf(stderr, "abcrun: no .start in %s\n", file_name);
		return false;
	}
	return true;
}

} // namespace abcrun

// Gives the label the position of the instruction read next, along with any pending .n or .a.
void define_code_label(const char *name)
{
	abcrun::define_code(abcrun::find_label(name));
}

void define_implab(const char *label, const char *entry_label)
{
	int l = abcrun::find_label(label);
	// The right side may add a label and so move the vector; since C++17 it is evaluated before
	// labels[l], which keeps the assignment valid. "__" stands for eval__fill as the entry.
	abcrun::labels[l].implab_entry =
		std::strcmp(entry_label, "__") == 0 ? abcrun::find_label("eval__fill") : abcrun::find_label(entry_label);
}

// The reader asks whether the code ends where control cannot run on;
// abcrun does not refuse such a file but stops with its own message when a
// run reaches the end of the code.
bool code_is_finished()
{
	return true;
}
