// The process entry of every generated program: command line, options,
// console set-up, the run, the wait for a key, the flush and the exit code.
#include "../core/runtime.h"
#include "files.h"
#include <windows.h>

void console_set_ready(bool ready);

int main()
{
	int count;
	char **words;
	split_command_line(GetCommandLineA(), &count, &words);
	exit_code = 0;
	run_failed = 0;
	console_open();
	if (heap_factor_setting < 640)
		heap_factor_setting = 640;
	if (heap_factor_setting > 25600)
		heap_factor_setting = 25600;
	int first = apply_runtime_options(count, words);
	// -nr on the command line must already decide whether the console is
	// created lazily, so readiness is settled after the options.
	console_set_ready(!(runtime_flags & FLAG_NO_RESULT));

	// the program sees its name followed by the words after the options
	words[first - 1] = words[0];
	argument_vector = words + first - 1;
	argument_count = count - first + 1;
	runtime_start();
	flush_all_files();
	console_finish();
	if (exit_code == 0 && run_failed)
		exit_code = -1;
	ExitProcess(static_cast<UINT>(exit_code));
}
