// Constructor side effects, counting, the register sets and the listing
// texts of parameters.
#include "graph_support.h"

// Builds small graphs through the node constructors and reads back raw slots, kinds and counters,
// because a constructor may also change the nodes handed to it. The order of calls within a test
// therefore matters, while SetUp resets the shared graph state and register sets between tests.
// The last two tests leave nodes aside and check register numbers and printed instructions.
TEST_F(graph_block, node_shared_by_two_slots_and_an_operand_counts_three)
{
	node *value = new_load(0, REGISTER_A7);
	node *sum = new_dyadic(add_node, new_load_i(1), value);
	count_graph(value);   // stack slot 1
	count_graph(value);   // stack slot 2
	// Counting sum also reaches its operands, which gives value its third reference after the two
	// direct calls.
	count_graph(sum);
	EXPECT_EQ(value->reference_count, 3);
	EXPECT_EQ(sum->reference_count, 1);
}

// The slots cleared are the first ones, as many as the fill writes but no more than the create
// has. A descriptor with two words writes three slots, so a 3-word create loses all three and a
// 1-word create only its single slot.
TEST_F(graph_block, fill_of_a_create_clears_the_words_the_fill_writes)
{
	struct fill_case {
		int create_words;
		int fill_words;     // 0: new_fill(target, source); 1, 2: descriptor and words
		int cleared;
	};
	const fill_case cases[] = {
		{2, 1, 2},   // descriptor and one word clear both slots of a 2-word node
		{1, 2, 1},   // two words clear only the one slot of a 1-word node
		{3, 0, 1},   // the two-slot fill writes the first word only
		{3, 2, 3},
	};
	for (const fill_case &c : cases) {
		node *target = new_create_n(c.create_words);
		// Every slot starts non-null, so a null found later can only come from the fill.
		for (int i = 0; i < c.create_words; i++)
			target->slots[i].n = new_load_i(i);
		node *d = new_load_i(100);
		if (c.fill_words == 0)
			new_fill(target, d);
		else if (c.fill_words == 1)
			new_fill(target, d, new_load_i(101));
		else
			new_fill(target, d, new_load_i(101), new_load_i(102));
		for (int i = 0; i < c.create_words; i++)
			EXPECT_EQ(target->slots[i].n == nullptr, i < c.cleared)
				<< c.create_words << "-word create, fill case " << c.fill_words << ", slot " << i;
		EXPECT_EQ(target->address_preference, 1);
	}
	node *args = new_node_args(new_load(0, REGISTER_A5), 2);
	// The argument node is changed in place: the test looks at the kind of args itself, not at a
	// returned node.
	new_fill_n(args, 2);
	EXPECT_EQ(args->kind, node_args_filled_node);
}

TEST_F(graph_block, register_store_of_a_word_sets_its_register_hint)
{
	node *multiple = new_load_multiple(0, new_load(-8, REGISTER_A5), 2);
	node *word0 = new_result(0, multiple);
	node *word1 = new_result(1, multiple);
	new_register_store(REGISTER_D3, word0);
	new_register_store(REGISTER_A0, word1);
	// A store to a data register leaves a hint in slot 1 of the result node, here 7 for D3; a
	// store to an address register leaves -1.
	EXPECT_EQ(word0->slots[1].i, 7);
	EXPECT_EQ(word1->slots[1].i, -1);
	EXPECT_EQ(multiple->slots[2].n, word0);
}

TEST_F(graph_block, double_view_of_a_load_x_inside_the_list_keeps_the_list)
{
	node *array = new_load(-8, REGISTER_A5);
	node *first = new_load_x(load_x_node, array, 24, 3, nullptr);
	node *middle = new_load_x(load_x_node, array, 32, 3, nullptr);
	node *head = new_load_x(load_x_node, array, 40, 3, nullptr);
	// Each new indexed load goes to the front of the list, so the order is head, middle, first.
	ASSERT_EQ(graph_state.indexed_load_list, head);
	node *real = to_double_graph(middle);
	EXPECT_EQ(real->kind, fload_x_node);
	// The offset is kept above the two low bits, which hold the fourth argument: 32 * 4 + 3 = 131.
	EXPECT_EQ(real->slots[X_PACKED].i, 32 * 4 + 3);
	EXPECT_EQ(graph_state.indexed_load_list, head);
	// The real load must stand where middle stood, linked from head and on to first; otherwise a
	// walk of the list would miss it or lose first.
	EXPECT_EQ(head->slots[X_LOAD_LINK].n, real);
	EXPECT_EQ(real->slots[X_LOAD_LINK].n, first);
	// Three indexed loads were made on array, and the double view adds no fourth preference.
	EXPECT_EQ(array->address_preference, 3);
}

TEST_F(graph_block, real_views_of_words)
{
	node *word = new_load(0, REGISTER_A7);
	EXPECT_EQ(to_double_graph(word)->kind, fload_node);
	EXPECT_EQ(to_float32_graph(word)->kind, floads_node);
	node *real = new_fconst(1.5);
	// The two conversions cancel: the operand of fromf_node comes back as the same node, not a
	// copy.
	EXPECT_EQ(to_double_graph(new_unary(fromf_node, real)), real);
	node *other = new_dyadic(add_node, word, word);
	node *view = to_double_graph(other);
	EXPECT_EQ(view->kind, tof_node);
	EXPECT_EQ(view->slots[0].n, other);
	// a stored real's old value loses its view
	node *store = new_store(0, REGISTER_A7, new_load_i(0), view);
	EXPECT_EQ(store->slots[3].n, other);
}

TEST_F(graph_block, register_sets_define_virtual_registers_when_full)
{
	int32_t d[8];
	for (int i = 0; i < 8; i++)
		d[i] = new_data_register();
	EXPECT_EQ(d[0], 0);
	EXPECT_EQ(d[6], 6);
	EXPECT_EQ(d[7], 8) << "D7 is never free";
	EXPECT_EQ(new_address_register(), REGISTER_A0);
	EXPECT_EQ(new_address_register(), REGISTER_A1);
	// Virtual registers are numbered from 8 in both sets, so the third address register is 8 once
	// A0 and A1 are taken.
	EXPECT_EQ(new_address_register(), address_register(8));
	// A freed real register is handed out again before another virtual one is defined.
	free_register(&data_register_set, 3);
	EXPECT_EQ(new_data_register(), 3);
	EXPECT_FALSE(take_if_free(&address_register_set, REGISTER_A0));
	for (int i = 0; i < 40; i++)
		new_float_register();
	free_register(&float_register_set, 39);
	EXPECT_TRUE(take_if_free(&float_register_set, 39)) << "registers past the first 32";
	// The flag is set before the reset, as in SetUp. Six calls then use up D0 to D5, and the
	// seventh already gets a virtual register.
	parallel_flag = 1;
	reset_register_sets();
	for (int i = 0; i < 6; i++)
		new_data_register();
	EXPECT_EQ(new_data_register(), 8) << "-p keeps D6";
}

TEST_F(graph_block, listing_texts_of_parameters)
{
	label *named = test_label("e__system__nind");
	label *numbered = test_numbered_label(12);
	struct listing_case {
		instruction *i;
		const char *text;
	} cases[] = {
		{i_op1(TST, p_register(REGISTER_A0)), "TST A0"},
		{i_op1(NEG, p_register(3)), "NEG D3"},
		{i_op1(TST, p_indirect(0, REGISTER_A5)), "TST (A5)"},
		{i_op1(TST, p_indirect(-8, REGISTER_A5)), "TST -8(A5)"},
		{i_op1(TST, p_indexed(16, 3, REGISTER_A0, 2)), "TST 16(a0,d2*8)"},
		{i_move_r_pd(0), "MOVE D0,-(A7)"},
		{i_jmp_l(numbered), "JMP L12"},
		{i_jsr_l(named), "JSR e__system__nind"},
		{i_move_li_r(named, 18, REGISTER_A1), "MOVE #!e__system__nind+18,A1"},
		{i_op2(FMOVE, p_float_immediate(2.5), p_float_register(3)), "FMOVE #2.5,FP3"},
		{i_move_i_r(-5, 8), "MOVE #-5,D8"},
		{i_move_i_r(int64_t(1) << 40, 1), "MOVE #1099511627776,D1"},
		{i_rts(), "RTS "},
	};
	// Each text is compared whole, so a trailing space counts, as in "RTS ", and the printer must
	// add no newline. A scale of 3 prints as *8, since 1 << 3 is 8.
	for (const listing_case &c : cases) {
		std::FILE *f = std::tmpfile();
		fprint_instruction(f, c.i);
		std::rewind(f);
		char text[128] = {};
		size_t n = std::fread(text, 1, sizeof text - 1, f);
		std::fclose(f);
		EXPECT_EQ(std::string(text, n), c.text);
	}
	instruction bad{};
	// An opcode outside the name table prints as a question mark and its number instead of a name.
	bad.op = opcode(200);
	std::FILE *f = std::tmpfile();
	fprint_instruction(f, &bad);
	std::rewind(f);
	char text[16] = {};
	size_t n = std::fread(text, 1, sizeof text - 1, f);
	std::fclose(f);
	EXPECT_EQ(std::string(text, n), "?200 ");
}
