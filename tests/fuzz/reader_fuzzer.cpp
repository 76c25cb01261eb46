// libFuzzer target: the ABC reader alone over arbitrary bytes.
//
// Built with TORVEL_READER_ONLY, so no translation is linked: instructions
// are read, looked up and their operands parsed, and nothing is translated.
// Reader errors come back from read_abc_file; fatal errors ("String expected
// at line %d", "Out of memory", the in/out/add_args rejections) call exit,
// which the link wraps (-Wl,--wrap=exit) into a jump back to the input being
// run.  Anything else (a crash, a sanitizer report, a hang) is a finding.
#include "abc/reader/instruction_table.h"
#include "abc/reader/reader.h"
#include "abc/translation/translate.h"
#include "driver/pools.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

void define_code_label(const char *name) {}

void define_implab(const char *label, const char *entry_label) {}

bool code_is_finished()
{
	return true;
}

static std::jmp_buf fatal_error_return;
static bool running_input = false;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status)
{
	if (running_input)
		std::longjmp(fatal_error_return, 1);
	__real_exit(status);
}

static void read_input(std::FILE *file)
{
	running_input = true;
	if (setjmp(fatal_error_return) == 0)
		read_abc_file(file);
	running_input = false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	build_instruction_table();
	if (size == 0)
		return 0;
	std::vector<char> text(data, data + size);
	std::FILE *file = fmemopen(text.data(), text.size(), "rb");
	if (file == nullptr)
		return 0;
	init_pools();
	read_input(file);
	std::fclose(file);
	free_pools();
	return 0;
}
