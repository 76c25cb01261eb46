// The run-time start of a program built as a console program: the one place
// that runs _start, kept apart from the initialisation so that a program
// built as a shared library, which has no _start, links without it.
#include "runtime.h"

int runtime_start()
{
	thread_block *b = runtime_initialise();
	if (b == nullptr)
		return 0;
	rt_run_program(b);
	exit_processing(b);
	return 1;
}
