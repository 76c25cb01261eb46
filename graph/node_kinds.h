// The one list of graph node kinds (X-macro).
// NODE_KIND(name, value_class, family).
// Value classes: I integer-class word, D double, S float32, E effect (root
// only).  The numeric codes follow the order of this list and mean nothing
// else; no table depends on the order.
// Families (node_family in graph/node.h): the kinds that one routine of the
// register-use calculation serves, whose operands sit in the same slots:
//   integer_operation  two operands: integer arithmetic, float comparisons
//   comparison         two operands: integer comparisons, index_check
//   float_operation    two operands: float arithmetic
//   float_unary        slot 0: float negation, absolute value, square root
//   float_field_load   slot 1: a float load through an address
//   unary              slot 0: integer operations of one operand, tests and
//                      views whose result takes the operand's place
//   leaf               no calculated operands: constants, registers,
//                      addresses, stack loads
//   real_conversion    conversions between integers and reals, whose operand
//                      the calculation leaves alone
//   sequence           keep, fkeep, exit_false
//   selection          the selectors of the kinds of several results
//   field_load         slot 1: an integer load through an address
//   indexed_load       array loads (X_ARRAY, X_INDEX)
//   construction       node building and filling
//   store              stores to the stacks and to registers
//   indexed_store      array stores (XS_VALUE, XS_ARRAY, XS_INDEX)
//   other              calculated only through another node: the kinds of
//                      several results (through their selectors) and
//                      fresults (through its load_multiple)
#ifndef NODE_KIND
#error define NODE_KIND(name, value_class, family) before including node_kinds.h
#endif
// integer class
NODE_KIND(add, I, integer_operation)
NODE_KIND(add_o, I, integer_operation)
NODE_KIND(sub, I, integer_operation)
NODE_KIND(sub_o, I, integer_operation)
NODE_KIND(mul, I, integer_operation)
NODE_KIND(mul_o, I, integer_operation)
NODE_KIND(div, I, integer_operation)
NODE_KIND(divu, I, integer_operation)
NODE_KIND(floordiv, I, integer_operation)
NODE_KIND(floormod, I, integer_operation)
NODE_KIND(rem, I, integer_operation)
NODE_KIND(remu, I, integer_operation)
NODE_KIND(neg, I, unary)
NODE_KIND(and_bits, I, integer_operation)
NODE_KIND(or_bits, I, integer_operation)
NODE_KIND(eor_bits, I, integer_operation)
NODE_KIND(not_bits, I, unary)
NODE_KIND(lsl, I, integer_operation)
NODE_KIND(lsr, I, integer_operation)
NODE_KIND(asr, I, integer_operation)
NODE_KIND(rotl, I, integer_operation)
NODE_KIND(rotr, I, integer_operation)
NODE_KIND(bit_set, I, integer_operation)
NODE_KIND(bit_clear, I, integer_operation)
NODE_KIND(cmp_eq, I, comparison)
NODE_KIND(cmp_gt, I, comparison)
NODE_KIND(cmp_gtu, I, comparison)
NODE_KIND(cmp_lt, I, comparison)
NODE_KIND(cmp_ltu, I, comparison)
NODE_KIND(not_cond, I, unary)
NODE_KIND(test_o, I, unary)
NODE_KIND(index_check, I, comparison)
NODE_KIND(load, I, leaf)
NODE_KIND(load_i, I, leaf)
NODE_KIND(load_id, I, field_load)
NODE_KIND(load_b_id, I, field_load)
NODE_KIND(load_des_id, I, field_load)
NODE_KIND(load_x, I, indexed_load)
NODE_KIND(load_b_x, I, indexed_load)
NODE_KIND(load_s_x, I, indexed_load)
NODE_KIND(load_multiple, I, other)
NODE_KIND(result, I, selection)
NODE_KIND(label_address, I, leaf)
NODE_KIND(descriptor_address, I, leaf)
NODE_KIND(gregister, I, leaf)
NODE_KIND(register_fixed, I, leaf)
NODE_KIND(keep, I, sequence)
NODE_KIND(indirection, I, unary)
NODE_KIND(node_args, I, construction)
NODE_KIND(node_args_filled, I, construction)
NODE_KIND(create, I, construction)
NODE_KIND(create_r, I, construction)
NODE_KIND(create_rs, I, construction)
NODE_KIND(fill, I, construction)
NODE_KIND(fill_r, I, construction)
NODE_KIND(fill_rs, I, construction)
NODE_KIND(copy_node, I, construction)
NODE_KIND(exit_false, I, sequence)
NODE_KIND(fromf, I, unary)
NODE_KIND(fromfs, I, unary)
NODE_KIND(rtoi, I, real_conversion)
NODE_KIND(rstoi, I, real_conversion)
NODE_KIND(fcmp_eq, I, integer_operation)
NODE_KIND(fcmp_gt, I, integer_operation)
NODE_KIND(fcmp_lt, I, integer_operation)
NODE_KIND(fcmps_eq, I, integer_operation)
NODE_KIND(fcmps_gt, I, integer_operation)
NODE_KIND(fcmps_lt, I, integer_operation)
// two-results kinds and their selectors
NODE_KIND(add_lu, I, other)
NODE_KIND(sub_lu, I, other)
NODE_KIND(mul_uul, I, other)
NODE_KIND(div_lu, I, other)
NODE_KIND(first_of_two, I, selection)
NODE_KIND(second_of_two, I, selection)
// double class
NODE_KIND(fadd, D, float_operation)
NODE_KIND(fsub, D, float_operation)
NODE_KIND(fmul, D, float_operation)
NODE_KIND(fdiv, D, float_operation)
NODE_KIND(fneg, D, float_unary)
NODE_KIND(fabs, D, float_unary)
NODE_KIND(fsqrt, D, float_unary)
NODE_KIND(itor, D, real_conversion)
NODE_KIND(rstor, D, real_conversion)
NODE_KIND(tof, D, unary)
NODE_KIND(fconst, D, leaf)
NODE_KIND(fload, D, leaf)
NODE_KIND(fload_id, D, float_field_load)
NODE_KIND(fload_x, D, indexed_load)
NODE_KIND(fload_s_x, D, indexed_load)
NODE_KIND(fresult, D, leaf)
NODE_KIND(fregister, D, leaf) // order 2: double, order 1: float32
NODE_KIND(fregister_fixed, D, leaf)
NODE_KIND(fkeep, D, sequence)
// float32 class
NODE_KIND(fadds, S, float_operation)
NODE_KIND(fsubs, S, float_operation)
NODE_KIND(fmuls, S, float_operation)
NODE_KIND(fdivs, S, float_operation)
NODE_KIND(fnegs, S, float_unary)
NODE_KIND(fabss, S, float_unary)
NODE_KIND(fsqrts, S, float_unary)
NODE_KIND(itors, S, real_conversion)
NODE_KIND(rtors, S, real_conversion)
NODE_KIND(tofs, S, unary)
NODE_KIND(fconsts, S, leaf)
NODE_KIND(floads, S, leaf)
NODE_KIND(floads_id, S, float_field_load)
NODE_KIND(floads_x, S, indexed_load)
NODE_KIND(fresults, S, other)
// effects
NODE_KIND(store, E, store)
NODE_KIND(fstore, E, store)
NODE_KIND(fstores, E, store)
NODE_KIND(register_store, E, store)
NODE_KIND(fregister_store, E, store)
NODE_KIND(fregister_stores, E, store)
NODE_KIND(store_x, E, indexed_store)
NODE_KIND(store_b_x, E, indexed_store)
NODE_KIND(store_s_x, E, indexed_store)
NODE_KIND(fstore_x, E, indexed_store)
NODE_KIND(fstores_x, E, indexed_store)
NODE_KIND(fstore_s_x, E, indexed_store)
