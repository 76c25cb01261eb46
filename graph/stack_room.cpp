// Segments of memory as stacks for the linearizer's deep recursions.
//
// The machine stack is given a fixed room (from the first call of a block
// down), at most a quarter of the stack limit; each segment is mapped
// without reserving swap, so that only the part touched costs memory, and is
// kept for the next deep graph.  A margin at the low end of every room takes
// the frames between two calls (the descriptor arrays of a level).
#include "graph/stack_room.h"

#include "driver/errors.h"

#include <cstddef>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <vector>

namespace {

constexpr std::size_t machine_stack_room = std::size_t(1) << 20;
constexpr std::size_t segment_size = std::size_t(64) << 20;
constexpr std::size_t frame_margin = std::size_t(256) << 10;

struct segment_call {
	void (*run)(void *);
	void *context;
	ucontext_t caller;
};

// The stack room of the calls in progress: the lowest address the current
// stack may reach before a call continues on the next segment (null: not
// yet known in this block), the segments, and how many are in use.
struct stack_room_state {
	char *limit;
	std::vector<char *> segments;
	std::size_t in_use;
	segment_call *starting;
};

stack_room_state room{};

void run_starting_call()
{
	segment_call *call = room.starting;
	call->run(call->context);
}

}

void reset_stack_room()
{
	room.limit = nullptr;
	room.in_use = 0;
}

// Continues the call on the next segment.  Kept out of line, with the two
// contexts in its frame: with_stack_room is entered once per graph level,
// and its own frame must stay small.
[[gnu::noinline]] static void run_on_segment(void (*run)(void *context), void *context)
{
	if (room.in_use == room.segments.size()) {
		void *memory = mmap(nullptr, segment_size, PROT_READ | PROT_WRITE,
		                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
		if (memory == MAP_FAILED)
			fatal_error("Out of memory");
		room.segments.push_back(static_cast<char *>(memory));
	}
	char *base = room.segments[room.in_use++];
	char *saved_limit = room.limit;
	segment_call call{run, context, {}};
	ucontext_t callee;
	if (getcontext(&callee) != 0)
		internal_error("with_stack_room");
	callee.uc_stack.ss_sp = base;
	callee.uc_stack.ss_size = segment_size;
	callee.uc_link = &call.caller;
	makecontext(&callee, run_starting_call, 0);
	room.starting = &call;
	room.limit = base + frame_margin;
	if (swapcontext(&call.caller, &callee) != 0)
		internal_error("with_stack_room");
	room.limit = saved_limit;
	room.in_use--;
}

void with_stack_room(void (*run)(void *context), void *context)
{
	char probe;
	if (room.limit == nullptr) {
		std::size_t budget = machine_stack_room;
		rlimit limit;
		if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
		    limit.rlim_cur / 4 < budget)
			budget = std::size_t(limit.rlim_cur / 4);
		room.limit = &probe - budget;
	}
	if (&probe > room.limit) {
		run(context);
		return;
	}
	run_on_segment(run, context);
}
