// libFuzzer target: the whole of torvel over arbitrary bytes, through the
// run of driver/pipeline.cpp as main calls it: reset, read and translate,
// optimise branches, list, write the object file and the MASM text.
//
// The first byte chooses the options (bit 0 -p, 1 -sane, 2 -os, 3 -ci,
// 4 -sse64, 5 the MASM text, 6 -l); the rest is the ABC file.  The run is
// reset for every input, as main does once per process; the
// object and assembly files go to temporary files, the listing (standard output) to
// /dev/null.  Fatal errors, reader errors and internal errors call exit,
// which the link wraps (-Wl,--wrap=exit) into a jump back here.  Such a jump
// skips destructors, so the leak checker is left off (run_pipeline_fuzz.sh)
// and the process size is bounded by -rss_limit_mb instead.  Anything else (a
// crash, a sanitizer report, a hang) is a finding.
#include "driver/flags.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "object/image_state.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

static std::jmp_buf fatal_error_return;
static bool running_input = false;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status)
{
	if (running_input)
		std::longjmp(fatal_error_return, 1);
	__real_exit(status);
}

static void apply_option_byte(uint8_t options)
{
	set_initial_flags();
	parallel_flag = options & 1;
	if (options & 2)
		float_registers_flag = 0;
	stack_check_flag = (options >> 2) & 1;
	index_check_flag = (options >> 3) & 1;
	if (options & 16)
		movsd_loads_flag = 0;
	assembly_flag = (options >> 5) & 1;
	listing_flag = (options >> 6) & 1;
}

// The images are the only part of the writer's memory outside the pools.
static void free_object_images()
{
	for (byte_image *image : {&object_writer.code, &object_writer.data}) {
		image_chunk *chunk = image->first;
		while (chunk != nullptr) {
			image_chunk *next = chunk->next;
			std::free(chunk);
			chunk = next;
		}
		*image = byte_image{};
	}
	std::free(object_writer.code_chunk_table);
	object_writer.code_chunk_table = nullptr;
}

static void run_pipeline(std::FILE *abc_file, std::FILE *object_file, std::FILE *assembly_file)
{
	running_input = true;
	if (setjmp(fatal_error_return) == 0) {
		reset_run(object_file, assembly_file);
		if (translate_file(abc_file)) {
			std::fflush(stdout);
			write_outputs();
		}
	}
	running_input = false;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	int null_output = open("/dev/null", O_WRONLY);
	if (null_output >= 0) {
		dup2(null_output, 1);
		close(null_output);
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	apply_option_byte(data[0]);
	std::vector<char> text(data + 1, data + size);
	std::FILE *abc_file = fmemopen(text.data(), text.size(), "rb");
	if (abc_file == nullptr)
		return 0;
	// Temporary files, not memory streams: the writers give their files
	// buffers of their own, which a memory stream does not accept.
	std::FILE *object_file = std::tmpfile();
	std::FILE *assembly_file = assembly_flag ? std::tmpfile() : nullptr;
	if (object_file == nullptr || (assembly_flag && assembly_file == nullptr)) {
		std::fclose(abc_file);
		if (object_file != nullptr)
			std::fclose(object_file);
		return 0;
	}
	run_pipeline(abc_file, object_file, assembly_file);
	std::fclose(abc_file);
	std::fclose(object_file);
	if (assembly_file != nullptr)
		std::fclose(assembly_file);
	free_object_images();
	free_pools();
	return 0;
}
