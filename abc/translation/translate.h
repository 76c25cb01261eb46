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
void define_record_descriptor(const char *record, const char *types, uint32_t a_size,
                              uint32_t b_size, const char *string, int length);
void define_module(const char *module, const char *string, int length);
void define_string(const char *name, const char *string, int length);
void define_caf(const char *caf, uint32_t a_size, uint32_t b_size);
void define_profile_record(const char *string, int length);
void ignore_n_string(const char *string, int length);
void ignore_depend(const char *string, int length);
void set_compiler_options(uint32_t version, const char *options);

// Block annotations (block_annotations.cpp).
void annotate_node_entry(int32_t arity, const char *descriptor, const char *entry);
void annotate_unboxed_node_entry(int32_t a_size, int32_t b_size, const char *descriptor,
                                 const char *entry);
void annotate_apply_entry(int32_t arity, const char *entry);
void set_profile_kind_pd();
void set_profile_kind_pl();
void set_profile_kind_pld();
void set_profile_kind_pn();
void set_profile_kind_pt();
void end_profile_record();
