// torvel: translates one ABC file into an x86-64 COFF object file and, on
// request, the same code as MASM text.
//
// This file reads the command line and handles the files; the run itself
// (set-up, translation, writing) is in driver/pipeline.cpp.  Every error ends the run at once with exit
// status -1 (fatal_error).  The outputs are written under temporary names and
// take their own names only at the end of a complete run, so a failed run
// leaves no new output and an older file of the same name as it was.
#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/output_files.h"
#include "driver/pipeline.h"
#include "driver/pools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char usage_message[] = "Usage: torvel [options] file [-o object_file] [-s assembly_file]";

[[noreturn]] static void usage_error()
{
	fatal_error(usage_message);
}

// Option names are matched as whole names only: -lx is not -l.
static bool apply_option(const char *name)
{
	if (std::strcmp(name, "l") == 0)
		listing_flag = 1;
	else if (std::strcmp(name, "os") == 0)
		stack_check_flag = 1;
	else if (std::strcmp(name, "ci") == 0)
		index_check_flag = 1;
	else if (std::strcmp(name, "p") == 0)
		parallel_flag = 1;
	else if (std::strcmp(name, "a") == 0)
		assembly_flag = 1;
	else if (std::strcmp(name, "intelasm") == 0)
		intel_syntax_flag = 1;
	else if (std::strcmp(name, "sse64") == 0)
		movsd_loads_flag = 0;
	else if (std::strcmp(name, "mc68000") == 0 || std::strcmp(name, "sane") == 0)
		float_registers_flag = 0;
	else
		return false;
	return true;
}

static char *concatenate(const char *base, const char *suffix)
{
	std::size_t base_length = std::strlen(base);
	std::size_t suffix_length = std::strlen(suffix);
	char *name = static_cast<char *>(checked_malloc(base_length + suffix_length + 1));
	std::memcpy(name, base, base_length);
	std::memcpy(name + base_length, suffix, suffix_length + 1);
	return name;
}

static std::FILE *open_buffered(const char *name, const char *mode)
{
	std::FILE *f = std::fopen(name, mode);
	if (f != nullptr)
		std::setvbuf(f, nullptr, _IOFBF, 8192);
	return f;
}

static std::FILE *open_buffered_output(const char *name, const char *mode)
{
	std::FILE *f = open_output_file(name, mode);
	if (f != nullptr)
		std::setvbuf(f, nullptr, _IOFBF, 8192);
	return f;
}

int main(int argc, char **argv)
{
	set_initial_flags();

	int arg = 1;
	while (arg < argc && argv[arg][0] == '-') {
		if (!apply_option(argv[arg] + 1))
			usage_error();
		++arg;
	}
	if (arg >= argc)
		usage_error();
	const char *base_name = argv[arg++];

	const char *object_name_override = nullptr;
	const char *assembly_name_override = nullptr;
	while (arg < argc) {
		if (arg + 1 >= argc)
			usage_error();
		if (std::strcmp(argv[arg], "-o") == 0)
			object_name_override = argv[arg + 1];
		else if (std::strcmp(argv[arg], "-s") == 0) {
			assembly_name_override = argv[arg + 1];
			assembly_flag = 1;
		} else
			usage_error();
		arg += 2;
	}

	char *abc_name = concatenate(base_name, ".abc");
	char *object_name = concatenate(object_name_override ? object_name_override : base_name,
	                                object_name_override ? "" : ".o");
	char *assembly_name = concatenate(assembly_name_override ? assembly_name_override : base_name,
	                                  assembly_name_override ? "" : ".s");

	// The input is opened first, so a missing input leaves no object file.
	std::FILE *abc_file = open_buffered(abc_name, "rb");
	if (abc_file == nullptr)
		fatal_error("Can't open file %s\n", abc_name);
	// An output named like the input would replace the program's source.
	if (same_file(object_name, abc_name))
		fatal_error("The object file %s would replace the input file", object_name);
	if (assembly_flag && same_file(assembly_name, abc_name))
		fatal_error("The assembly file %s would replace the input file", assembly_name);
	if (assembly_flag && !written_in_place(object_name) && same_file(assembly_name, object_name))
		fatal_error("The object file and the assembly file are both %s", object_name);
	std::atexit(discard_output_files);
	std::FILE *object_file = open_buffered_output(object_name, "wb");
	if (object_file == nullptr)
		fatal_error("Can't create the object file");
	std::FILE *assembly_file = nullptr;
	if (assembly_flag) {
		assembly_file = open_buffered_output(assembly_name, "w");
		if (assembly_file == nullptr)
			fatal_error("Can't create the assembly file");
	}

	reset_run(object_file, assembly_file);
	if (!translate_file(abc_file)) {
		std::fclose(abc_file);
		std::exit(-1);
	}
	if (std::fclose(abc_file) != 0)
		fatal_error("Error while reading file %s\n", abc_name);
	write_outputs();

	if (std::fclose(object_file) != 0)
		fatal_error("Error while writing object file");
	if (assembly_flag && std::fclose(assembly_file) != 0)
		fatal_error("Error while writing assembly file");
	std::string failed_name;
	if (!commit_output_files(&failed_name))
		fatal_error("Can't rename the temporary output file to %s", failed_name.c_str());

	std::free(abc_name);
	std::free(object_name);
	std::free(assembly_name);
	free_pools();
	return 0;
}
