// Entry points of the ABC translation that the reader calls.
//
// Every translation routine named in abc/reader/instruction_list.h is
// declared here, with the type routine_<pattern> of its operand pattern
// (abc/reader/operand_patterns.h); the reader passes texts in buffers that
// the next line reuses, so a routine copies what it keeps.
#pragma once

#include <cstdint>

// A label written at the start of an ABC line: defines it and starts a new
// basic block with it.
void define_code_label(const char *name);

// .implab label entry_label: label is an imported descriptor whose node
// entry is entry_label ("__" names the run-time's eval_fill).
void define_implab(const char *label, const char *entry_label);

// Data directives (directives.cpp).
void define_descriptor(const char *descriptor, const char *entry, const char *curry,
                       uint32_t arity, uint32_t flag, const char *string, int length);
void define_exported_descriptor(const char *descriptor, const char *entry, const char *curry,
                                uint32_t arity, uint32_t flag, const char *string, int length);
void define_descriptor0(const char *descriptor, uint32_t number, const char *string, int length);
void define_descn(const char *descriptor, const char *entry, uint32_t arity, int flag,
                  const char *string, int length);
void define_selector_descriptor(const char *descriptor, const char *entry, const char *result,
                                uint32_t field_1, uint32_t field_2, const char *string,
                                int length);
// Code that walks nodes tells a record by the first halfword of its descriptor, 256 plus the
// number of fields; the second halfword is the number of pointer fields. With a_size 1 and b_size
// 2 these are 259 and 1.
void define_record_descriptor(const char *record, const char *types, uint32_t a_size,
                              uint32_t b_size, const char *string, int length);
void define_module(const char *module, const char *string, int length);
// The length comes with the text, so take the bytes by count instead of looking for a terminator.
void define_string(const char *name, const char *string, int length);
// push_caf and fill_caf name the same caf with their own a_size and b_size; the sizes must agree
// with these, since they describe the same stored values.
void define_caf(const char *caf, uint32_t a_size, uint32_t b_size);
void define_profile_record(const char *string, int length);
void ignore_n_string(const char *string, int length);
void ignore_depend(const char *string, int length);
void set_compiler_options(uint32_t version, const char *options);

// Block annotations (block_annotations.cpp).
void annotate_node_entry(int32_t arity, const char *descriptor, const char *entry);
// The two sizes stay apart because the arity word in front of a node entry holds both: the low
// byte counts all arguments, the next byte the unboxed ones. For a_size 2 and b_size 1 it is 3 +
// 256 = 259.
void annotate_unboxed_node_entry(int32_t a_size, int32_t b_size, const char *descriptor,
                                 const char *entry);
// The entry named here is the one to use when all arguments are present, so a known call can go
// there without building a partial application.
void annotate_apply_entry(int32_t arity, const char *entry);
// This routine and the four after it have no operand: the kind lies in which one is called, so the
// choice has to be kept in state that outlives the line.
void set_profile_kind_pd();
void set_profile_kind_pl();
void set_profile_kind_pld();
void set_profile_kind_pn();
void set_profile_kind_pt();
void end_profile_record();

// Stack and basic-value instructions (basic_values.cpp).
void translate_push_a(uint32_t n);
// Stack offsets count down from the top, so n = 0 is the top entry. They hold for the stack as it
// is before the instruction; a push moves each older entry one further away.
void translate_push_b(uint32_t n);
void translate_pop_a(uint32_t n);
void translate_pop_b(uint32_t n);
void translate_update_a(uint32_t m, uint32_t n);
// Copies entry m over entry n and then drops n entries, so the copy ends up on top. The copy has
// to come first, as both offsets count from the old top.
void translate_updatepop_a(uint32_t m, uint32_t n);
void translate_update_b(uint32_t m, uint32_t n);
void translate_updatepop_b(uint32_t m, uint32_t n);
void translate_push_a_b(uint32_t n);
void translate_push_b_a(uint32_t n);
void translate_no_op();
void translate_instruction(int64_t i);
void translate_pushI(int64_t i);
void translate_pushB(int b);
void translate_pushC(int c);
void translate_pushR(double r);
// The operand is a float already, so no rounding is left to do here. On the B stack a 32-bit real
// is its bit pattern in the low half of the word, not a converted double.
void translate_pushRs(float r);
void translate_pushD(const char *label);
void translate_pushL(const char *label);
// The _a forms take their value from a node on the A stack. An integer node holds its value in the
// word after the descriptor, at byte 8.
void translate_pushI_a(uint32_t n);
void translate_pushD_a(uint32_t n);
void translate_pushR_a(uint32_t n);
void translate_pushRs_a(uint32_t n);
// A file node holds two basic words, at bytes 8 and 16, where an integer or real node holds one.
void translate_pushF_a(uint32_t n);
void translate_pushA_a(uint32_t n);
void translate_load_i(int64_t i);
void translate_load_si16(int64_t i);
void translate_load_ui8(int64_t i);
void translate_addI();
void translate_subI();
void translate_mulI();
void translate_divI();
void translate_remI();
void translate_divU();
void translate_remU();
// Flooring and truncating division differ when the signs differ: -7 by 2 is -4 floored but -3
// truncated. That is why this cannot share the code of translate_divI.
void translate_floordivI();
void translate_modI();
void translate_andB();
void translate_and();
void translate_orB();
void translate_or();
void translate_xor();
void translate_shiftl();
void translate_shiftr();
// Shifts in zeros where translate_shiftr repeats the sign bit. For -8 shifted by 1 the signed form
// gives -4, this one a large positive number.
void translate_shiftrU();
void translate_rotl();
void translate_rotr();
void translate_negI();
void translate_not();
void translate_notB();
void translate_incI();
void translate_decI();
void translate_ItoC();
void translate_addIo();
void translate_subIo();
void translate_mulIo();
void translate_addLU();
void translate_subLU();
void translate_mulUUL();
void translate_divLU();
void translate_eqI();
void translate_gtI();
void translate_ltI();
// The same word orders differently here than in translate_gtI: -1 has all bits set, so as an
// unsigned number it is the largest.
void translate_gtU();
void translate_ltU();
void translate_eqR();
void translate_gtR();
void translate_ltR();
void translate_eqRs();
void translate_gtRs();
void translate_ltRs();
// With _a, n selects a node on the A stack whose value is compared; with _b below, n selects the B
// stack word itself.
void translate_eqI_a(int64_t i, uint32_t n);
void translate_eqB_a(int b, uint32_t n);
void translate_eqC_a(int c, uint32_t n);
void translate_eqI_b(int64_t i, uint32_t n);
void translate_eqB_b(int b, uint32_t n);
void translate_eqC_b(int c, uint32_t n);
void translate_eqR_a(double r, uint32_t n);
void translate_eqRs_a(float r, uint32_t n);
void translate_eqR_b(double r, uint32_t n);
void translate_eqRs_b(float r, uint32_t n);
void translate_addR();
void translate_subR();
void translate_mulR();
void translate_divR();
void translate_addRs();
void translate_subRs();
void translate_mulRs();
void translate_divRs();
void translate_negR();
void translate_absR();
void translate_sqrtR();
void translate_negRs();
void translate_absRs();
void translate_sqrtRs();
void translate_ItoR();
void translate_ItoRs();
void translate_RtoI();
void translate_RstoI();
void translate_RstoR();
void translate_RtoRs();
void translate_acosR();
void translate_asinR();
void translate_atanR();
void translate_cosR();
void translate_sinR();
void translate_tanR();
void translate_expR();
void translate_lnR();
void translate_log10R();
void translate_powR();
void translate_entierR();
void translate_ceilingR();
void translate_truncateR();
void translate_ItoP();

// Control flow and the layout directives .d, .o, .start (control_flow.cpp).
void translate_jmp(const char *label);
// When the jump is not taken, control runs on into the next instruction, so unlike after
// translate_jmp the stack contents must stay valid for two successors.
void translate_jmp_false(const char *label);
void translate_jmp_true(const char *label);
void translate_jmp_upd(const char *label);
void translate_jsr(const char *label);
// A node is in head normal form when the bit of value 2 is set in its first word; only a node
// without it needs the call to its entry.
void translate_jsr_eval(uint32_t n);
void translate_jmp_eval();
void translate_jmp_eval_upd();
void translate_jsr_ap(uint32_t n);
void translate_jmp_ap(uint32_t n);
void translate_jmp_ap_upd(uint32_t n);
void translate_rtn();
void translate_halt();
void translate_exit_false(const char *label);
// b_count is needed beside b_types, since the pointer alone does not say how many B stack entries
// are described. init_translation clears the pending .d and .o layouts, so none is carried into a
// new translation.
void directive_d(uint32_t a_count, uint32_t b_count, const uint32_t *b_types);
void directive_o(uint32_t a_count, uint32_t b_count, const uint32_t *b_types);
void directive_start(const char *label);

// Printing (printing.cpp).
void translate_print(const char *string, int length);
void translate_print_sc(const char *string, int length);
void translate_print_char();
void translate_print_int();
void translate_print_real();
void translate_print_symbol(uint32_t n);
void translate_print_symbol_sc(uint32_t n);
void translate_printD();

// Node building (node_building.cpp).
void build_head_normal_form(const char *descriptor, uint32_t arity);
// The arity is signed here, unlike that of a head normal form: the graph walk takes a negative
// arity word to mean a node with a single pointer field.
void build_thunk(const char *descriptor, int32_t arity, const char *code);
// Pointer arguments come first in the node and the unboxed ones after them. With a_size 2 and
// b_size 1 the basic word is at byte 24.
void build_unboxed_thunk(const char *descriptor, int32_t a_size, int32_t b_size, const char *code);
void create_empty_node(int64_t n);
void build_bool(int b);
void build_bool_b(uint32_t n);
void build_char(int c);
void build_char_b(uint32_t n);
void build_int(int64_t i);
void build_int_b(uint32_t n);
void build_real(double r);
void build_float(float r);
void build_real_b(uint32_t n);
void build_float_b(uint32_t n);
void build_file_b(uint32_t n);
// A string node is a descriptor word, a length in bytes and the text padded to whole words, so 9
// bytes of text make 2 + 2 = 4 words.
void build_string_constant(const char *string, int length);
// The sizes give the shape of the record, the offsets where its fields start on the two stacks.
// Pointer fields go before basic fields, whatever order the source program has.
void build_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t a_offset,
                  uint32_t b_offset);

// Node filling (node_filling.cpp).
void fill_with_code(const char *descriptor, int32_t arity, const char *code, uint32_t a);
// Overwrites an existing node instead of making one, so each pointer to it sees the new value.
// With more than two arguments, the node keeps the first and a pointer to a separate block with
// the others.
void fill_head_normal_form(const char *descriptor, uint32_t arity, uint32_t a);
void fill_partially(const char *descriptor, uint32_t arity, uint32_t a, const char *bits);
void fill_partially_in_place(const char *descriptor, uint32_t arity, uint32_t a, const char *bits);
void fill_from_source(const char *descriptor, uint32_t arity, uint32_t a, const char *bits);
// Here c is the A stack offset of the node to fill, while a_size and b_size are counts; do not mix
// it up with the a of the fill routines above.
void fill_unboxed_thunk(const char *descriptor, int32_t a_size, int32_t b_size, const char *code, uint32_t c);
void fill_thunk_partially(const char *descriptor, int32_t arity, const char *code, uint32_t a, const char *bits);
void fill_unboxed_thunk_partially(const char *descriptor, int32_t a_size, int32_t b_size, const char *code,
                                  uint32_t c, const char *bits);
void fill_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t c, uint32_t a_offset,
                 uint32_t b_offset);
void fill1_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t c, const char *bits);
void fill2_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t c, const char *bits);
void fill3_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t c, const char *bits);
void fill_bool(int b, uint32_t n);
// In the _b fills, m is the B stack offset of the value and n the A stack offset of the node, the
// same n as in the fills with a constant.
void fill_bool_b(uint32_t m, uint32_t n);
void fill_char(int c, uint32_t n);
void fill_char_b(uint32_t m, uint32_t n);
void fill_int(int64_t i, uint32_t n);
void fill_int_b(uint32_t m, uint32_t n);
void fill_real(double r, uint32_t n);
void fill_float(float r, uint32_t n);
void fill_real_b(uint32_t m, uint32_t n);
void fill_float_b(uint32_t m, uint32_t n);
void fill_file_b(uint32_t m, uint32_t n);
void fill_from_node(uint32_t m, uint32_t n);
void set_node_entry(const char *code, uint32_t a);

// Argument access and descriptor tests (argument_access.cpp).
void push_argument(uint32_t a, uint32_t arity, uint32_t i);
// The arity is passed because it decides where arguments lie: up to two are in the node, but with
// more, all except the first are in a block that the node's third word points to.
void push_arguments(uint32_t a, uint32_t arity, uint32_t m);
void replace_by_argument(uint32_t arity, uint32_t i);
void replace_by_arguments(uint32_t arity, uint32_t m);
void push_arguments_unique(uint32_t a, uint32_t arity, uint32_t m);
// Arguments of an unevaluated node lie in a row after its first word whatever their number, so the
// separate block of head normal forms plays no part here.
void push_node_arguments(const char *code, uint32_t n);
void push_unboxed_node_arguments(const char *code, uint32_t a_size, uint32_t b_size);
void push_record_arguments(uint32_t a, uint32_t a_size, uint32_t b_size);
void replace_by_record_arguments(uint32_t a_size, uint32_t b_size);
// The record's full sizes are needed beside the range first and n, since the total number of
// fields decides whether a field is in the node or in its second block.
void push_record_a_arguments(uint32_t a, uint32_t a_size, uint32_t b_size, uint32_t first, uint32_t n);
void push_record_b_arguments(uint32_t a, uint32_t a_size, uint32_t b_size, uint32_t first, uint32_t n);
void replace_by_record_a_arguments(uint32_t a_size, uint32_t b_size, uint32_t first, uint32_t n);
void push_record_arguments_unique(uint32_t a, uint32_t a_size, uint32_t b_size);
// Carries two separate ranges, one within the pointer fields and one within the basic fields, each
// as a first position and a count.
void push_record_argument_unique(uint32_t a, uint32_t a_size, uint32_t b_size, uint32_t a_first, uint32_t a_count,
                                 uint32_t b_first, uint32_t b_count);
void push_record_type_byte();
void push_record_type_address(uint32_t a);
void push_array_record_arguments();
void push_typed_record_arguments();
void replace_by_arguments_b();
void push_argument_b(uint32_t a);
void delete_arguments(uint32_t a, uint32_t n, uint32_t b);
void test_descriptor(const char *descriptor, uint32_t arity, uint32_t a);
void test_descriptor_b(const char *descriptor, uint32_t arity);
void test_descriptor_on_b(const char *descriptor, uint32_t arity);
void test_null_descriptor(const char *descriptor, uint32_t a);
void push_node_arity(uint32_t a);
void push_descriptor_arity(uint32_t a);
void push_descriptor_flags();
void push_descriptor0_number();
// A record shows by its descriptor: the first halfword is 256 or more, while for other
// constructors it is the plain number of arguments.
void test_record(uint32_t a);
void keep_before_use(uint32_t a, uint32_t b);

// Constant applicative forms (caf.cpp).
void push_caf(const char *caf, uint32_t a_size, uint32_t b_size);
void test_caf(const char *caf);
void fill_caf(const char *caf, uint32_t a_size, uint32_t b_size);

// Arrays (arrays.cpp).
void translate_select(const char *type, uint32_t a_size, uint32_t b_size);
// Elements start at byte 24, after descriptor, count and element descriptor. Booleans take a byte
// and 32-bit numbers half a word; a record takes a_size + b_size words. With sizes 1 and 2,
// element 2 starts at 24 + 8 * 6 = 72.
void translate_update(const char *type, uint32_t a_size, uint32_t b_size);
void translate_replace(const char *type, uint32_t a_size, uint32_t b_size);
// The count is the second word of an array node for every element type.
void translate_push_arraysize(const char *type, uint32_t a_size, uint32_t b_size);
void translate_create_array(const char *type, uint32_t a_size, uint32_t b_size);
void translate_create_array_(const char *type, uint32_t a_size, uint32_t b_size);

// Strings (strings.cpp).
void translate_catS(uint32_t a, uint32_t b, uint32_t c);
void translate_cmpS(uint32_t a, uint32_t b);
void translate_eq_symbol(uint32_t a, uint32_t b);
void translate_sliceS(uint32_t a, uint32_t b);
void translate_updateS(uint32_t a, uint32_t b);
// The text is compared by its given length, the unit in which a string node also records its size.
void translate_eqAC_a(const char *string, int length);
void translate_pushzs(const char *string, int length);
void translate_CtoAC();

// The C interface (c_interface.cpp).
void translate_ccall(const char *c_name, const char *type, int length);
void translate_centry(const char *c_name, const char *abc_label, const char *type, int length);

// Big integer and rational literals (big_integers.cpp).
void translate_pushZ(const char *integer, int length);
// Sign, digits and exponent arrive separately rather than as a double, because a double would
// round a literal such as 0.1.
void translate_pushZR(int sign, const char *digits, int length, int exponent);
// The integer stays text up to here, since it may not fit in 64 bits.
void translate_jmp_not_eqZ(const char *integer, int length, const char *label);

// Label directives (label_directives.cpp).
void translate_export(const char *name);
void translate_impdesc(const char *name);
void translate_newlocallabel(const char *name);

// Finalizers and parallel evaluation (parallel_and_finalizers.cpp).
void translate_push_finalizers();
void translate_set_finalizers();
// The labels schedule_0 to schedule_3 are entered at start-up only when parallel_flag is set, so a
// routine in this group that names one must not count on init_translation having made it.
void translate_newP();
void translate_currentP();
void translate_randomP();
void translate_suspend();
void translate_send_graph(const char *label, uint32_t a, uint32_t b);
void translate_send_request(uint32_t a);
void translate_set_continue(uint32_t a);
void translate_new_int_reducer(const char *label, uint32_t a);
void translate_set_defer(uint32_t a);
void translate_new_ext_reducer(const char *label, uint32_t a);
void translate_copy_graph(uint32_t a);
void translate_create_channel(const char *label);
void translate_code_channelP();
void translate_stop_reducer();
