// The data directives: descriptors, record descriptors, modules, strings,
// constant applicative forms and profile records, appended to the data image
// as they are read.
//
// The run-time and generated code find the parts of these records at fixed
// distances from the label (a descriptor's static node at D - 8, the number
// of a .desc0 at p - 18, a record's module and name references at R - 8 and
// R - 4, a CAF's link word at K - 8).  A linker may pad between data
// sections, so every word a directive places before its label goes into the
// same data section as the label: the section is started before those words
// and the label is placed in it afterwards.  For the same reason the module
// word is always there; it is 0 while no module has been declared.
#include "abc/translation/directives.h"

#include "abc/reader/reader.h"
#include "abc/translation/blocks.h"
#include "abc/translation/labels.h"
#include "abc/translation/node_building.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"
#include "driver/flags.h"
#include "object/images.h"

#include <cstdio>
#include <cstring>

label *current_module_label;
bool profiling_switched_off;
label *current_profile_label;
int profile_kind;
basic_block *profile_block;

// Run-time labels entered on first use: one slot per count of missing
// arguments 0 to 31, and the general one.
constexpr int CURRY_LABEL_SLOTS = 32;
static bool profiler_labels_entered;

// The descriptor's half words hold 8 x (arity - i): larger arities do not fit.
constexpr uint32_t MAX_DESCRIPTOR_ARITY = 8191;

void init_directives()
{
	current_module_label = nullptr;
	profiling_switched_off = false;
	current_profile_label = nullptr;
	profile_kind = DEFAULT_PROFILE_KIND;
	profile_block = nullptr;
	pending_annotation = {false, NO_ENTRY_ARITY, nullptr, nullptr};
	profiler_labels_entered = false;
}

label *yet_args_needed_label(uint32_t i)
{
	uint32_t slot = i < CURRY_LABEL_SLOTS ? i : CURRY_LABEL_SLOTS;
	char name[32];
	if (slot < CURRY_LABEL_SLOTS)
		std::snprintf(name, sizeof name, "yet_args_needed_%u", slot);
	else
		std::snprintf(name, sizeof name, "yet_args_needed");
	return enter_label(name, LABEL_IMPORTED);
}

static bool is_name(const char *name, const char *expected)
{
	return std::strcmp(name, expected) == 0;
}

// The label of a descriptor's or record's name text: a numbered label whose
// provisional index skips one number.
static label *new_name_label()
{
	label *l = new_numbered_label(LABEL_DEFINED | LABEL_DATA);
	l->label_index = next_provisional_index++;
	return l;
}

static void emit_module_reference()
{
	if (current_module_label != nullptr)
		emit_data_label_word(current_module_label, 0);
	else
		emit_data_word(0);
}

static void emit_name(label *descriptor, const char *string, int length)
{
	label *name = new_name_label();
	descriptor->descriptor_link = name;
	emit_labelled_counted_string(string, length, name);
}

static void check_descriptor_arity(const char *name, uint32_t arity)
{
	if (arity > MAX_DESCRIPTOR_ARITY)
		reader_error_with_name("Arity of descriptor %s too large at line %d\n", name);
}

// The static node of a constructor without arguments, 8 bytes before its
// descriptor.  Parallel code allocates such nodes instead of sharing them.
static void emit_static_node(label *descriptor)
{
	if (!parallel_flag)
		emit_data_descriptor_quad(descriptor);
}

static label *curry_label(const char *curry_name, uint32_t arity)
{
	label *u = is_name(curry_name, "__add__arg") ? yet_args_needed_label(arity - 1)
	                                              : enter_label(curry_name, 0);
	if (u->label_index == LABEL_NOT_PLACED)
		u->label_index = next_provisional_index++;
	return u;
}

// .desc D X L n a "s" and .descexp.  For the pointer p = D + 8i + 2 of a node
// with i arguments: arguments present at p - 2, curry entry at p + 2, and
// with w at p the half pair (a, n) at p + w + 2, the module at p + w + 6 and
// the name at p + w + 10.
static void emit_descriptor(const char *descriptor_name, const char *curry_name, uint32_t arity,
                            uint32_t flag, const char *string, int length, uint32_t export_flag)
{
	check_descriptor_arity(descriptor_name, arity);
	label *d = reserve_data_label(descriptor_name, LABEL_DATA | export_flag);
	label *u = arity > 0 ? curry_label(curry_name, arity) : nullptr;
	start_data_section();
	emit_static_node(d);
	place_data_label(d);
	for (uint32_t i = 0; i <= arity; ++i) {
		emit_data_halfword_pair(uint16_t(i), uint16_t(8 * (arity - i)));
		if (i + 1 < arity)
			emit_data_label_word(yet_args_needed_label(i), 0);
		else if (i + 1 == arity)
			emit_data_label_word(u, 0);
	}
	emit_data_halfword_pair(uint16_t(flag), uint16_t(arity));
	emit_module_reference();
	emit_name(d, string, length);
}

void define_descriptor(const char *descriptor, const char *entry, const char *curry,
                       uint32_t arity, uint32_t flag, const char *string, int length)
{
	emit_descriptor(descriptor, curry, arity, flag, string, length, 0);
}

void define_exported_descriptor(const char *descriptor, const char *entry, const char *curry,
                                uint32_t arity, uint32_t flag, const char *string, int length)
{
	enter_label(entry, LABEL_EXPORTED);
	emit_descriptor(descriptor, curry, arity, flag, string, length, LABEL_EXPORTED);
}

// .desc0 D n "s": get_desc0_number reads n at p - 18, 16 bytes before D.  In
// parallel code the static node word stays as a zero word, so that the
// distance is the same.
void define_descriptor0(const char *descriptor, uint32_t number, const char *string, int length)
{
	label *d = reserve_data_label(descriptor, LABEL_DATA);
	start_data_section();
	emit_data_quad(number);
	if (parallel_flag)
		emit_data_quad(0);
	else
		emit_data_descriptor_quad(d);
	place_data_label(d);
	emit_data_halfword_pair(0, 0);
	emit_data_halfword_pair(0, 0);
	emit_module_reference();
	emit_name(d, string, length);
}

// .descn D L n f "s": L is not used.
void define_descn(const char *descriptor, const char *entry, uint32_t arity, int flag,
                  const char *string, int length)
{
	check_descriptor_arity(descriptor, arity);
	label *d = reserve_data_label(descriptor, LABEL_DATA);
	start_data_section();
	emit_static_node(d);
	place_data_label(d);
	emit_data_halfword_pair(uint16_t(arity), 0);
	emit_data_halfword_pair(uint16_t(flag), 0);
	emit_module_reference();
	emit_name(d, string, length);
}

// .descs D X T m n "s": the descriptor of a record selector; the descriptor
// pointer of the result T + 2 lies 8 bytes before it (none for "__"), and the
// field offsets 8m and 8n at D + 4.  T gets no provisional index: it may be
// a descriptor that a later directive of this file defines.
void define_selector_descriptor(const char *descriptor, const char *entry, const char *result,
                                uint32_t field_1, uint32_t field_2, const char *string,
                                int length)
{
	label *d = reserve_data_label(descriptor, LABEL_DATA);
	start_data_section();
	if (!is_name(result, "__"))
		emit_data_descriptor_quad(enter_label(is_name(result, "INT") ? "dINT" : result, 0));
	place_data_label(d);
	emit_data_halfword_pair(0, 8);
	emit_data_halfword_pair(uint16_t(8 * field_1), uint16_t(8 * field_2));
	emit_data_halfword_pair(1, 0);
	emit_data_halfword_pair(0, 1);
	emit_module_reference();
	emit_name(d, string, length);
}

// .record R t a b "s": module at R - 8, name reference at R - 4, arity word
// 256 + fields at R, the field types at R + 4.  The types are written as the
// run-time reads them: 'p' (a pointer-sized basic value) as 'i' and 'w' (a
// word) as 'a'.
void define_record_descriptor(const char *record, const char *types, uint32_t a_size,
                              uint32_t b_size, const char *string, int length)
{
	// The arity word holds 256 + fields in 16 bits.
	if (uint64_t(a_size) + b_size > 0xffff - 256)
		reader_error_with_name("Record %s has too many fields at line %d\n", record);
	label *r = reserve_data_label(record, LABEL_DATA);
	label *name = new_name_label();
	r->descriptor_link = name;
	start_data_section();
	emit_module_reference();
	emit_data_label_word(name, 0);
	place_data_label(r);
	emit_data_halfword_pair(uint16_t(256 + a_size + b_size), uint16_t(a_size));
	char written[TOKEN_BUFFER_SIZE];
	int n = 0;
	for (; types[n] != '\0' && n < MAX_TOKEN_LENGTH; ++n)
		written[n] = types[n] == 'p' ? 'i' : types[n] == 'w' ? 'a' : types[n];
	emit_data_string(written, n);
	emit_labelled_counted_string(string, length, name);
}

void define_module(const char *module, const char *string, int length)
{
	label *m = reserve_data_label(module, LABEL_DATA);
	start_data_section();
	emit_labelled_counted_string(string, length, m);
	current_module_label = m;
}

void define_string(const char *name, const char *string, int length)
{
	label *s = reserve_data_label(name, LABEL_DATA);
	start_data_section();
	emit_labelled_counted_string(string, length, s);
}

// .caf K a b: K holds the count word and a + b value words; a CAF with node
// values is linked into the run-time's list through the word at K - 8.
void define_caf(const char *caf, uint32_t a_size, uint32_t b_size)
{
	if (uint64_t(a_size) + b_size > uint64_t(MAX_NODE_WORDS))
		reader_error_with_name("CAF %s too large at line %d\n", caf);
	label *k = reserve_data_label(caf, LABEL_DATA);
	start_data_section();
	if (a_size > 0)
		emit_data_quad(0);
	place_data_label(k);
	uint64_t words = uint64_t(a_size) + b_size + 1;
	for (uint64_t i = 0; i < words; ++i)
		emit_data_quad(0);
}

static void enter_profiler_labels()
{
	static const char *const names[] = {"profile_l", "profile_l2", "profile_n", "profile_n2",
	                                    "profile_s", "profile_s2", "profile_r", "profile_t"};
	for (const char *name : names)
		enter_label(name, LABEL_IMPORTED);
	profiler_labels_entered = true;
}

// .pb "s": the module word at P - 4, the profiler's counter at P, the name
// after it.
void define_profile_record(const char *string, int length)
{
	if (profiling_switched_off)
		return;
	if (!profiler_labels_entered)
		enter_profiler_labels();
	label *p = new_numbered_label(LABEL_DEFINED | LABEL_DATA);
	current_profile_label = p;
	profile_block = nullptr;
	start_data_section();
	emit_module_reference();
	place_data_label(p);
	emit_data_quad(0);
	emit_data_string(string, length);
}

void ignore_n_string(const char *string, int length) {}

void ignore_depend(const char *string, int length) {}

// .comp n "s": the front end's option string; characters 5 and 8 both '1'
// mean a build without profiling.
void set_compiler_options(uint32_t version, const char *options)
{
	bool off = std::strlen(options) > 8 && options[5] == '1' && options[8] == '1';
	profiling_switched_off = off;
}
