// Object-writing throughput: a large synthetic program (blocks of moves,
// adds, compares, branches to near and far labels, calls of run-time labels,
// heap checks and section splits) through write_object_file.  Reports
// instructions per second, the encoder included.
//
//   object_bench [blocks]   (default 200000 blocks of 10 instructions)
#include "abc/translation/blocks.h"
#include "abc/translation/labels.h"
#include "driver/flags.h"
#include "driver/phases.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "object/image_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
	long blocks = argc > 1 ? std::atol(argv[1]) : 200000;
	init_pools();
	set_initial_flags();
	init_labels();
	for (const char *name : {"collect_0", "collect_1", "collect_2", "collect_3"})
		enter_label(name, LABEL_IMPORTED);
	label *runtime = enter_label("create_array", LABEL_IMPORTED);
	std::FILE *file = std::tmpfile();
	init_object_writer(file);

	// All labels are entered before any block is built, because blocks branch forward to labels of
	// later ones.
	label **labels = static_cast<label **>(std::malloc(sizeof(label *) * blocks));
	for (long i = 0; i < blocks; ++i) {
		char name[32];
		// The masked product scatters the names instead of leaving them in counting order, and the
		// index suffix keeps them unique: block 1 is "b3779b1_1".
		std::snprintf(name, sizeof name, "b%lx_%ld", (i * 2654435761L) & 0xFFFFFF, i);
		labels[i] = enter_label(name, LABEL_DEFINED);
	}
	long instructions = 0;
	basic_block *last = nullptr;
	for (long i = 0; i < blocks; ++i) {
		basic_block *b = persistent_new<basic_block>();
		std::memset(b, 0, sizeof *b);
		b->entry_arity = NO_ENTRY_ARITY;
		b->block_flags = i % 64 == 0 ? BLOCK_DECLARED_ENTRY | BLOCK_FALLS_INTO : 0;
		b->heap_words = i % 8 == 0 ? 3 : 0;
		label_list *cell = persistent_new<label_list>();
		cell->next = nullptr;
		cell->l = labels[i];
		b->labels = cell;
		// The i_ calls below build on these two globals, so they are cleared for each block and
		// saved into it afterwards; without the reset the blocks would share one list.
		first_instruction = last_instruction = nullptr;
		i_move_id_r(8, REGISTER_A5, REGISTER_D0);
		i_add_i_r(3, REGISTER_D0);
		i_move_r_id(REGISTER_D0, -16, REGISTER_A6);
		i_op2(CMP, p_immediate(10), p_register(REGISTER_D1));
		i_op1(BLT, p_label(labels[(i + 1) % blocks]));
		// The far target: with 200000 blocks, block 1 branches to 7919 and block 26 to 205894 %
		// 200000 = 5894. The modulo also keeps the near targets of the last blocks in range.
		i_op1(BEQ, p_label(labels[(i * 7919) % blocks]));
		i_move_r_r(REGISTER_D1, REGISTER_D2);
		i_jsr_l(runtime);
		i_lea_id_r(24, REGISTER_A6, REGISTER_A0);
		i_jmp_l(labels[(i + 2) % blocks]);
		// Must match the number of i_ calls above, as the printed rate is computed from it.
		instructions += 10;
		b->first_instruction = first_instruction;
		b->last_instruction = last_instruction;
		// write_object_file takes no arguments and finds the program through first_block; the
		// memset has left the final block's next null, which ends the chain.
		if (last == nullptr)
			first_block = b;
		else
			last->next = b;
		last = b;
	}
	auto start = std::chrono::steady_clock::now();
	write_object_file();
	// Flushed inside the timed span, so that output still held in the stdio buffer is counted.
	std::fflush(file);
	auto end = std::chrono::steady_clock::now();
	double seconds = std::chrono::duration<double>(end - start).count();
	long size = std::ftell(file);
	std::fclose(file);
	std::printf("object writer: %ld instructions in %ld blocks, %ld bytes of object file, %.3f s, "
	            "%.2f million instructions/s\n",
	            instructions, blocks, size, seconds, instructions / seconds / 1e6);
	return 0;
}
