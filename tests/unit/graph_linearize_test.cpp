// Graphs built directly, linearized as a block's roots, compared by their
// listing.
#include "graph_support.h"

// Word n above A7, with 8-byte words: b_word(0) is listed as (A7) and b_word(1) as 8(A7).
static node *b_word(int n)
{
	return new_load(8 * n, REGISTER_A7);
}

// The value of root graph g left in D0 at the block end.
static node *in_d0(node *g)
{
	return new_register_store(REGISTER_D0, g);
}

// Holds a function that builds the graph and not the graph itself, because nodes must be created
// after the SetUp call of their own case.
struct integer_case {
	const char *name;
	node *(*build)();
	const char *listing;
};

TEST_F(graph_block, integer_operators)
{
	// The first operand of new_dyadic is the right-hand side: sub_node with 3 and b_word(0)
	// computes b_word(0) - 3. The second operand is normally loaded into D0 and the first used as
	// the source. Constants the instruction can't take directly go through a register, such as a
	// shift count outside 0 to 63 or 2^40 in a comparison. The remainder by -8 can use 8 because
	// its sign follows the dividend.
	const integer_case cases[] = {
		{"add of two B-stack words read in place",
		 [] { return in_d0(new_dyadic(add_node, b_word(1), b_word(0))); },
		 "MOVE (A7),D0\nADD 8(A7),D0\n"},
		{"sub of a constant",
		 [] { return in_d0(new_dyadic(sub_node, new_load_i(3), b_word(0))); },
		 "MOVE (A7),D0\nSUB #3,D0\n"},
		{"mul",
		 [] { return in_d0(new_dyadic(mul_node, b_word(1), b_word(0))); },
		 "MOVE (A7),D0\nMUL 8(A7),D0\n"},
		{"shift by a constant",
		 [] { return in_d0(new_dyadic(lsl_node, new_load_i(3), b_word(0))); },
		 "MOVE (A7),D0\nLSL #3,D0\n"},
		{"shift by 64 takes the count in a register",
		 [] { return in_d0(new_dyadic(lsl_node, new_load_i(64), b_word(0))); },
		 "MOVE (A7),D0\nMOVE #64,D1\nLSL_S D1,D0,A0\n"},
		{"shift by a negative constant",
		 [] { return in_d0(new_dyadic(asr_node, new_load_i(-1), b_word(0))); },
		 "MOVE (A7),D0\nMOVE #-1,D1\nASR_S D1,D0,A0\n"},
		{"divI by 8 stays a shift",
		 [] { return in_d0(new_dyadic(div_node, new_load_i(8), b_word(0))); },
		 "MOVE (A7),D0\nDIV #8,D0\n"},
		{"divI by 7",
		 [] { return in_d0(new_dyadic(div_node, new_load_i(7), b_word(0))); },
		 "MOVE (A7),D0\nDIVI #7,D0,D1\n"},
		{"divI by -1 divides by a register",
		 [] { return in_d0(new_dyadic(div_node, new_load_i(-1), b_word(0))); },
		 "MOVE (A7),D0\nMOVE #-1,D1\nDIV D1,D0\n"},
		{"remI by -8 is remI by 8",
		 [] { return in_d0(new_dyadic(rem_node, new_load_i(-8), b_word(0))); },
		 "MOVE (A7),D0\nMOD #8,D0\n"},
		{"a shared value is computed once; its register is copied to be altered",
		 [] {
			 // Both operands are the same node, so its reference count is 2. MUL overwrites its
			 // destination while the source is still to be read, hence the copy in D1.
			 node *x = new_dyadic(add_node, b_word(1), b_word(0));
			 return in_d0(new_dyadic(mul_node, x, x));
		 },
		 "MOVE (A7),D0\nADD 8(A7),D0\nMOVE D0,D1\nMUL D0,D1\nMOVE D1,D0\n"},
		{"a shared value added to itself is doubled in place",
		 [] {
			 node *x = new_dyadic(sub_node, b_word(1), b_word(0));
			 return in_d0(new_dyadic(add_node, x, x));
		 },
		 "MOVE (A7),D0\nSUB 8(A7),D0\nADD D0,D0\n"},
		{"comparison as a value",
		 [] { return in_d0(new_dyadic(cmp_lt_node, new_load_i(5), b_word(0))); },
		 "CMP #5,(A7)\nSLT D0\n"},
		{"wide constants reach CMP through a register",
		 [] { return in_d0(new_dyadic(cmp_eq_node, new_load_i(int64_t(1) << 40), b_word(0))); },
		 "MOVE #1099511627776,D0\nCMP (A7),D0\nSEQ D0\n"},
	};
	for (const integer_case &c : cases) {
		// The test framework calls SetUp once per test, so it is repeated here to start each case
		// with free registers and an empty listing.
		SetUp();
		linearize_roots({c.build()});
		EXPECT_EQ(listing(), c.listing) << c.name;
	}
}

TEST_F(graph_block, register_store_of_a_register_into_itself_emits_nothing)
{
	// The node already stands for the content of D3, so there is nothing to move.
	node *d3 = new_gregister(REGISTER_D3);
	linearize_roots({new_register_store(REGISTER_D3, d3)});
	EXPECT_EQ(listing(), "");
}

TEST_F(graph_block, register_store_exchanges_when_the_old_value_is_still_needed)
{
	node *d3 = new_gregister(REGISTER_D3);
	node *d4 = new_gregister(REGISTER_D4);
	node *to_d3 = new_register_store(REGISTER_D3, d4);
	count_graph(to_d3);
	// Set by hand because the later root isn't built yet. Without this remaining use, D3 could
	// simply be overwritten by D4.
	d3->reference_count = 1;   // D3's old value is read by a later root
	// Both registers hold values that the graph reads, so they must be marked as taken before
	// linearizing.
	take_register(&data_register_set, REGISTER_D3);
	take_register(&data_register_set, REGISTER_D4);
	calculate_graph_register_uses(to_d3);
	linearize_graphs(&to_d3, 1);
	// After the exchange D3's old value is in D4, and the node has to follow it there: the store
	// reads D4 although the graph names D3.
	node *later = new_store(8, REGISTER_A7, d3, nullptr);
	calculate_graph_register_uses(later);
	linearize_graphs(&later, 1);
	EXPECT_EQ(listing(), "EXG D4,D3\nMOVE D4,8(A7)\n");
}

TEST_F(graph_block, a_graph_needing_more_registers_than_the_machine_has_uses_virtual_ones)
{
	// every machine register that the linearizer may use is taken already
	for (int i = 0; i < 7; i++)
		take_register(&data_register_set, i);
	take_register(&address_register_set, REGISTER_A0);
	take_register(&address_register_set, REGISTER_A1);
	// The sum needs a data register and the loaded pointer an address register. With both sets
	// used up they get D8 and A8, the first numbers beyond D0 to D7 and A0 to A7.
	node *sum = new_dyadic(add_node, b_word(1), b_word(0));
	node *address = new_load(-8, REGISTER_A5);
	node *field = new_load_id(8, address);
	node *root = new_store(16, REGISTER_A7, new_dyadic(add_node, field, sum), nullptr);
	count_graph(root);
	calculate_graph_register_uses(root);
	linearize_graphs(&root, 1);
	EXPECT_EQ(listing(), "MOVE (A7),D8\nADD 8(A7),D8\nMOVE -8(A5),A8\nADD 8(A8),D8\nMOVE D8,16(A7)\n");
}

TEST_F(graph_block, creates_share_one_heap_pointer_advance)
{
	label *dint = test_label("dINT");
	node *first = new_create(new_descriptor_address(dint, 0), b_word(0), b_word(1));
	node *second = new_create(new_descriptor_address(dint, 0), b_word(2), b_word(3));
	linearize_roots({new_register_store(REGISTER_A0, first), new_register_store(REGISTER_A1, second)});
	// Two creates of three words each: a descriptor and two arguments. The second starts at 3 * 8
	// = 24 bytes, so its address is formed with LEA while A6 stays put, and a single ADD of 6 * 8
	// = 48 ends the block.
	EXPECT_EQ(block.heap_words, 6);
	EXPECT_EQ(listing(),
	          "MOVE #!dINT+2,(A6)\nMOVE (A7),8(A6)\nMOVE 8(A7),16(A6)\nMOVE A6,A0\n"
	          "MOVE #!dINT+2,24(A6)\nMOVE 16(A7),32(A6)\nMOVE 24(A7),40(A6)\nLEA 24(A6),A1\n"
	          "ADD #48,A6\n");
}

TEST_F(graph_block, the_sixth_three_word_create_moves_the_heap_pointer_first)
{
	label *dint = test_label("dINT");
	node *stores[6];
	for (int i = 0; i < 6; i++)
		stores[i] = new_store(8 * i, REGISTER_A7,
		                      new_create(new_descriptor_address(dint, 0), new_load_i(i), new_load_i(0)), nullptr);
	// The first five creates fill 5 * 3 * 8 = 120 bytes. A6 is then advanced by 120 and the sixth
	// is written from offset 0.
	linearize_block_roots(stores, 6);
	std::string text = listing();
	EXPECT_NE(text.find("ADD #120,A6\nMOVE #!dINT+2,(A6)\nMOVE #5,8(A6)"), std::string::npos) << text;
	// Only the sixth create's 24 bytes are left to add at the end. The two advances make 144
	// bytes, which is the 18 words counted below.
	EXPECT_NE(text.find("ADD #24,A6\n"), std::string::npos) << text;
	EXPECT_EQ(block.heap_words, 18);
}

TEST_F(graph_block, fill_with_only_a_descriptor_writes_one_word)
{
	label *cons = test_label("Cons");
	node *target = new_load(-8, REGISTER_A5);
	// The descriptor address includes the arity: arity 0 is listed as +2 in the tests above, and
	// arity 2 here as 2 + 2 * 8 = 18. The fill overwrites the existing node, so A6 is not
	// advanced.
	node *fill = new_fill(target, new_descriptor_address(cons, 2));
	linearize_roots({fill});
	EXPECT_EQ(listing(), "MOVE -8(A5),A0\nMOVE #!Cons+18,(A0)\n");
}

TEST_F(graph_block, create_r_writes_the_descriptor_and_the_real)
{
	label *real = test_label("REAL");
	// The real is stored as its bit pattern through an integer move: 4612811918334230528 is
	// 0x4004000000000000, the double 2.5. A6 is copied to A0 before it is advanced, so A0 points
	// to the new node.
	node *create = new_create_r(new_descriptor_address(real, 0), new_fconst(2.5));
	linearize_roots({new_register_store(REGISTER_A0, create)});
	EXPECT_EQ(listing(), "MOVE A6,A0\nMOVE #!REAL+2,(A6)\nMOVE #4612811918334230528,8(A6)\nADD #16,A6\n");
}

TEST_F(graph_block, copy_node_copies_three_words)
{
	// The first argument is the source and the second the destination.
	node *copy = new_copy_node(new_load(-8, REGISTER_A5), new_load(-16, REGISTER_A5));
	linearize_roots({copy});
	EXPECT_EQ(listing(),
	          "MOVE -8(A5),A0\nMOVE -16(A5),A1\nMOVE (A0),(A1)\nMOVE 8(A0),8(A1)\nMOVE 16(A0),16(A1)\n");
}

// A real comparison with a NaN operand is false: the branch on its being
// false is taken and its negation is 1.  The opcodes chosen are those that
// graph/opcodes.h defines as taken (set) when unordered.
TEST_F(graph_block, real_comparisons_branch_false_and_negate_to_one_when_unordered)
{
	// The branch tests for the opposite relation, and that opposite must also hold for unordered
	// operands. Thus "less than" being false becomes FBGE, which is taken for a NaN.
	struct real_case {
		node_kind kind;
		const char *branch_false;
		const char *negation;
	} cases[] = {
		{fcmp_eq_node, "FBNE L7", "FSNE"},
		{fcmp_lt_node, "FBGE L7", "FSGE"},
		{fcmp_gt_node, "FBLE L7", "FSLE"},
		{fcmps_lt_node, "FBGE L7", "FSGE"},
	};
	for (const real_case &c : cases) {
		SetUp();
		bool is_double = c.kind != fcmps_lt_node;
		auto real = [&](int n) { return is_double ? new_fload(8 * n, REGISTER_A7) : new_floads(8 * n, REGISTER_A7); };
		node *condition = new_dyadic(c.kind, real(1), real(0));
		// linearize_branch_false is called directly here, so the test counts the uses itself.
		count_graph(condition);
		linearize_branch_false(test_numbered_label(7), condition);
		std::string text = listing();
		const char *move = is_double ? "FMOVE (A7),FP0\n" : "FMOVES (A7),FP0\n";
		const char *compare = is_double ? "FCMP 8(A7),FP0\n" : "FCMPS 8(A7),FP0\n";
		EXPECT_EQ(text, std::string(move) + compare + c.branch_false + "\n") << node_kind_names[c.kind];

		// Starts again, so that the second listing holds only the negation and its registers begin
		// at FP0 and D0.
		SetUp();
		node *negation = in_d0(new_unary(not_cond_node, new_dyadic(c.kind, real(1), real(0))));
		linearize_roots({negation});
		EXPECT_EQ(listing(), std::string(move) + compare + c.negation + " D0\n") << node_kind_names[c.kind];
	}
	// operands compared the other way round: the right one is a register
	SetUp();
	node *right = new_fregister(2);
	node *condition = new_dyadic(fcmp_lt_node, right, new_fload(0, REGISTER_A7));
	count_graph(condition);
	// FP2 already holds the value that the graph reads, so it must not be handed out for something
	// else.
	take_register(&float_register_set, 2);
	linearize_branch_false(test_numbered_label(7), condition);
	EXPECT_EQ(listing(), "FCMP (A7),FP2\nFBLE L7\n")
		<< "left < right is right > left: false when not greater";
}

TEST_F(graph_block, integer_branches_follow_the_condition_table)
{
	// The condition is b_word(0) > 0, so the branch on false is "less or equal".
	node *condition = new_dyadic(cmp_gt_node, new_load_i(0), b_word(0));
	count_graph(condition);
	linearize_branch_false(test_numbered_label(3), condition);
	EXPECT_EQ(listing(), "CMP #0,(A7)\nBLE L3\n");

	SetUp();
	// The condition is not (b_word(0) < b_word(1)), unsigned. The code loads b_word(1) and
	// compares it with b_word(0), so the relation is mirrored: for words 5 and 3 the negation is
	// true, and 3 <= 5 takes the BLEU.
	node *negated = new_unary(not_cond_node, new_dyadic(cmp_ltu_node, b_word(1), b_word(0)));
	count_graph(negated);
	linearize_branch_true(test_numbered_label(3), negated);
	EXPECT_EQ(listing(), "MOVE 8(A7),D0\nCMP (A7),D0\nBLEU L3\n");
}

TEST_F(graph_block, a_comparison_used_by_a_branch_and_as_a_value_is_set_once)
{
	node *condition = new_dyadic(cmp_eq_node, new_load_i(1), b_word(0));
	node *pushed = new_store(8, REGISTER_A7, condition, nullptr);
	// The extra use makes the comparison a shared value, so it is put into D0 by SEQ. The branch
	// then tests D0 and is taken when it is 0, instead of comparing a second time.
	count_graph(condition);   // the branch's use
	node *roots[] = {pushed};
	linearize_block_roots(roots, 1);
	linearize_branch_false(test_numbered_label(4), condition);
	EXPECT_EQ(listing(), "CMP #1,(A7)\nSEQ D0\nMOVE D0,8(A7)\nTST D0\nBEQ L4\n");
}

TEST_F(graph_block, overflow_test_reads_the_flag_of_its_operation)
{
	node *sum = new_overflow_op(add_o_node, b_word(1), b_word(0));
	// The branch reads the processor's overflow flag, so BO must follow the ADD with no
	// flag-changing instruction in between.
	node *overflow = new_test_o(sum);
	count_graph(overflow);
	linearize_branch_true(test_numbered_label(9), overflow);
	EXPECT_EQ(listing(), "MOVE (A7),D0\nADD 8(A7),D0\nBO L9\n");
}

TEST_F(graph_block, index_check_compares_with_the_size_word)
{
	node *array = new_load(-8, REGISTER_A5);
	// The size is read from 8(A0). The comparison is unsigned, so one branch catches both an index
	// that is too large and a negative one: -1 counts as 2^64 - 1.
	node *checked = new_dyadic(index_check_node, array, b_word(0));
	linearize_roots({in_d0(checked)});
	EXPECT_EQ(listing(), "MOVE -8(A5),A0\nMOVE (A7),D0\nCMP 8(A0),D0\nBGEU index__error\n");
}

TEST_F(graph_block, select_used_once_is_read_in_place)
{
	node *array = new_load(-8, REGISTER_A5);
	// The element's address is array + 24 + (index << 3), so index 2 reads at offset 40. With a
	// single use it becomes the memory operand of ADD and gets no register of its own.
	node *element = new_load_x(load_x_node, array, 24, 3, b_word(0));
	linearize_roots({in_d0(new_dyadic(add_node, element, b_word(1)))});
	EXPECT_EQ(listing(), "MOVE (A7),D0\nMOVE -8(A5),A0\nMOVE 8(A7),D1\nADD 24(a0,d0*8),D1\nMOVE D1,D0\n");
}

TEST_F(graph_block, select_before_update_of_the_same_array_is_loaded_first)
{
	// A null index means that the offset alone gives the element, here 24(A0), which is the very
	// word the update overwrites.
	node *array = new_gregister(REGISTER_A0);
	node *element = new_load_x(load_x_node, array, 24, 3, nullptr);
	node *update = new_store_x(store_x_node, new_load_i(7), array, 24, 3, nullptr);
	// the element is read by a later root
	node *roots[] = {update, new_store(0, REGISTER_A7, element, nullptr)};
	for (node *r : roots)
		count_graph(r);
	take_register(&address_register_set, REGISTER_A0);
	for (node *r : roots)
		calculate_graph_register_uses(r);
	// Both roots are passed in one call, and the update comes first. If its store were emitted
	// before the load, the later root would read 7 instead of the old element.
	linearize_graphs(roots, 2);
	std::string text = listing();
	// The search stops at the comma because the register that receives the element doesn't matter,
	// only that the load precedes the store.
	size_t load = text.find("MOVE 24(A0),");
	size_t store = text.find("MOVE #7,24(A0)");
	ASSERT_NE(load, std::string::npos) << text;
	ASSERT_NE(store, std::string::npos) << text;
	EXPECT_LT(load, store) << text;
}

TEST_F(graph_block, two_results_of_mul_uul)
{
	node *product = new_node(mul_uul_node, 2, 2);
	product->slots[0].n = b_word(0);
	product->slots[1].n = b_word(1);
	// The two result nodes refer to each other, so high is created with an empty slot that is
	// filled once low exists.
	node *high = new_dyadic(first_of_two_node, product, nullptr);
	node *low = new_dyadic(second_of_two_node, product, high);
	high->slots[1].n = low;
	linearize_roots({new_register_store(REGISTER_D1, high), new_register_store(REGISTER_D0, low)});
	std::string text = listing();
	// MULUD lists the high word's register first, so the high half is in A1 and the low half in
	// D0. Low is already where it is wanted, and only the high half is moved, to D1.
	EXPECT_NE(text.find("MULUD A1,D0"), std::string::npos) << text;
	EXPECT_NE(text.find("MOVE A1,D1"), std::string::npos) << text;
}
