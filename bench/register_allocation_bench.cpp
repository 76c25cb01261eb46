// Throughput of the register allocator and the stack access optimisation on
// one generated block of about a million instructions with more live
// virtual registers than candidates, so that every few instructions spill
// or reload.  Both passes must stay linear in the block size: the rate
// printed for a block ten times smaller should be about the same.
#include "driver/flags.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/linearize.h"
#include "optimise/register_allocation.h"
#include "optimise/stack_access.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

static long build_block(long instructions)
{
	first_instruction = nullptr;
	last_instruction = nullptr;
	const int virtuals = 12;
	for (int k = 0; k < virtuals; ++k)
		i_move_i_r(k, data_register(8 + k));
	long n = virtuals;
	for (long k = 0; n < instructions; ++k) {
		int a = 8 + int(k * 7 % virtuals);
		int b = 8 + int(k * 5 % virtuals);
		i_op2(ADD, p_register(data_register(a)), p_register(data_register(b)));
		i_op2(MOVE, p_indirect(int32_t(8 * (k % 4)), REGISTER_A7), p_register(address_register(8 + int(k % 3))));
		i_op2(ADD, p_register(address_register(8 + int(k % 3))), p_register(data_register(b)));
		n += 3;
	}
	return n;
}

static double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int main(int argc, char **argv)
{
	long size = argc > 1 ? std::atol(argv[1]) : 1000000;
	init_pools();
	parallel_flag = 0;
	long n = build_block(size);
	long before = 0;
	for (instruction *i = first_instruction; i != nullptr; i = i->next)
		++before;

	free_spill_offset = 0;
	auto start = std::chrono::steady_clock::now();
	allocate_block_registers(11, 20, 8, 0, 0, 0, 0);
	double allocation = seconds_since(start);

	long after = 0;
	for (instruction *i = first_instruction; i != nullptr; i = i->next)
		++after;
	int32_t b_displacement = 0;
	start = std::chrono::steady_clock::now();
	optimize_stack_access(0, &b_displacement);
	double stack_access = seconds_since(start);

	std::printf("block of %ld instructions (%ld after allocation, spill area %d bytes)\n", n, after,
	            -free_spill_offset);
	std::printf("allocate_block_registers: %.0f instructions per second\n", before / allocation);
	std::printf("optimize_stack_access:    %.0f instructions per second\n", after / stack_access);
	free_pools();
	return 0;
}
