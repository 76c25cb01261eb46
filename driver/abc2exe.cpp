// abc2exe: compiles ABC files with torvel and links them with the run-time
// system into a Windows console program.
//
//   abc2exe [torvel options] file.abc ... [file.c|file.o|file.a ...] [-o program.exe]
//
// With -dll the result is a shared library (default a.dll) with its import
// library beside it (the output's name + ".a"); it exports exactly the
// centry entries of the ABC files.
// C files (compiled here) and objects or libraries given after the ABC files
// are linked after the program, before the run-time library: they hold the C
// functions that the program calls through ccall.
// The link goes through the mingw-w64 driver to GNU ld (other linkers reject
// the object files' "fall through" records).  Three things about the link
// are part of the contract with generated code:
// - the image lies below 4 GiB, because code and descriptors hold 32-bit
//   absolute addresses;
// - the run-time's objects come first, so every descriptor of the program
//   lies above the run-time's basic-value descriptors, and the code sections
//   keep their order, because code falls through from one section into the
//   next;
// - the machine stack (the B stack) is committed in full, so that a large
//   frame cannot jump past the guard page.
//
// Programs are started directly (no shell), so file names are never
// interpreted as commands.
//
// No file that the run writes (an object file, the C files' objects, the
// program) may be one of its inputs or another of its outputs.  The program
// is linked under a temporary name and renamed at success: a failed run
// leaves an older program of the same name as it was and says that it did
// not write the program.
#include <sys/wait.h>
#include <unistd.h>

#include "driver/shared_library_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/contract.h"
#include "driver/output_files.h"

#ifndef RUNTIME_DIRECTORY
#error RUNTIME_DIRECTORY must name the directory of the objects of the run-time
#endif
#ifndef MINGW_DRIVER
#define MINGW_DRIVER "x86_64-w64-mingw32-g++-posix"
#endif
#ifndef MINGW_C_COMPILER
#define MINGW_C_COMPILER "x86_64-w64-mingw32-gcc-posix"
#endif

static const char usage_message[] =
	"Usage: abc2exe [torvel options] file.abc ... [file.c|file.o|file.a ...] [-o program.exe] [-stack bytes] [-dll]";

[[noreturn]] static void fail(const std::string &message)
{
	std::fprintf(stderr, "abc2exe: %s\n", message.c_str());
	std::exit(1);
}

// The link's program; set once the command line is read, so that a failure
// after that can say the program was not written.
static std::string program_name;

[[noreturn]] static void fail_without_program(const std::string &message)
{
	fail(message + "; " + program_name + " not written");
}

// The mingw-w64 driver adds ".exe" to an output name without an extension;
// the program is renamed to the name the link would have given it.
static std::string program_file_name(const std::string &output)
{
	std::size_t slash = output.rfind('/');
	std::size_t last = slash == std::string::npos ? 0 : slash + 1;
	if (output.find('.', last) == std::string::npos)
		return output + ".exe";
	return output;
}

// The run's stack size limits: below the lower one the run-time cannot
// start; above the upper one the system cannot commit the stack in full.
constexpr unsigned long long MIN_STACK_BYTES = 65536;
constexpr unsigned long long MAX_STACK_BYTES = 1ull << 30;

static int run(const std::vector<std::string> &arguments)
{
	std::vector<char *> argv;
	for (const std::string &a : arguments)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid < 0)
		fail("cannot start " + arguments[0]);
	if (pid == 0) {
		execvp(argv[0], argv.data());
		std::fprintf(stderr, "abc2exe: cannot run %s\n", argv[0]);
		_exit(127);
	}
	int status = 0;
	if (waitpid(pid, &status, 0) < 0)
		fail("lost " + arguments[0]);
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

static std::string directory_of(const std::string &path)
{
	std::size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

static bool ends_with(const std::string &s, const char *suffix)
{
	std::size_t n = std::strlen(suffix);
	return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

static bool is_decimal(const std::string &s)
{
	if (s.empty() || s.size() > 12)
		return false;
	for (char c : s)
		if (c < '0' || c > '9')
			return false;
	return true;
}

int main(int argc, char **argv)
{
	std::string torvel = directory_of(argv[0]) + "/torvel";
	std::vector<std::string> torvel_options;
	std::vector<std::string> abc_files;
	std::vector<std::string> c_files;
	std::vector<std::string> extra_objects;
	std::string output;
	std::string stack_bytes = std::to_string(DEFAULT_STACK_BYTES);
	bool shared_library = false;

	for (int i = 1; i < argc; ++i) {
		std::string a = argv[i];
		if (a == "-o" || a == "-stack") {
			if (i + 1 >= argc)
				fail(usage_message);
			std::string value = argv[++i];
			if (a == "-o")
				output = value;
			else if (is_decimal(value) && std::stoull(value) >= MIN_STACK_BYTES &&
			         std::stoull(value) <= MAX_STACK_BYTES)
				stack_bytes = std::to_string(std::stoull(value));
			else
				fail("-stack needs a number of bytes from " + std::to_string(MIN_STACK_BYTES) + " to " +
				     std::to_string(MAX_STACK_BYTES));
		} else if (a == "-dll")
			shared_library = true;
		else if (!a.empty() && a[0] == '-') {
			if (!abc_files.empty())
				fail("torvel options must come before the ABC files");
			torvel_options.push_back(a);
		} else if (ends_with(a, ".abc"))
			abc_files.push_back(a);
		else if (ends_with(a, ".c"))
			c_files.push_back(a);
		else if (ends_with(a, ".o") || ends_with(a, ".a"))
			extra_objects.push_back(a);
		else
			fail("not an ABC file: " + a);
	}
	if (abc_files.empty())
		fail(usage_message);
	if (output.empty())
		output = shared_library ? "a.dll" : "a.exe";
	program_name = shared_library ? output : program_file_name(output);

	struct file_role {
		std::string name;
		std::string role;
	};
	std::vector<file_role> inputs, outputs;
	for (const std::string &abc : abc_files) {
		inputs.push_back({abc, "the input file " + abc});
		outputs.push_back({abc.substr(0, abc.size() - 4) + ".o", "the object file of " + abc});
	}
	for (const std::string &c : c_files) {
		inputs.push_back({c, "the input file " + c});
		outputs.push_back({c + ".o", "the object file of " + c});
	}
	for (const std::string &o : extra_objects)
		inputs.push_back({o, "the input file " + o});
	outputs.push_back({program_name, "the program"});
	if (shared_library)
		outputs.push_back({program_name + ".a", "the import library"});
	for (std::size_t i = 0; i < outputs.size(); ++i) {
		for (const file_role &in : inputs)
			if (same_file(outputs[i].name, in.name))
				fail(outputs[i].role + " (" + outputs[i].name + ") would replace " + in.role);
		for (std::size_t j = 0; j < i; ++j)
			if (same_file(outputs[i].name, outputs[j].name))
				fail(outputs[j].role + " and " + outputs[i].role + " would both be " + outputs[i].name);
	}
	std::atexit(discard_output_files);

	std::vector<std::string> objects;
	for (const std::string &abc : abc_files) {
		std::string base = abc.substr(0, abc.size() - 4);
		std::string object = base + ".o";
		std::vector<std::string> command{torvel};
		command.insert(command.end(), torvel_options.begin(), torvel_options.end());
		command.push_back(base);
		command.push_back("-o");
		command.push_back(object);
		int status = run(command);
		if (status != 0)
			fail_without_program("torvel failed on " + abc + " (exit status " + std::to_string(status) + ")");
		objects.push_back(object);
	}

	for (const std::string &c : c_files) {
		// Not base.o: an ABC file of the same base name compiles to that.
		std::string object = c + ".o";
		if (run({MINGW_C_COMPILER, "-O2", "-c", c, "-o", object}) != 0)
			fail_without_program("compiling " + c + " failed");
		extra_objects.push_back(object);
	}

	// The run-time's data object (its basic descriptors) goes first, then the
	// run-time's own module, whose descriptors must lie above them too; the
	// library, which holds the process entry, is searched after the program.
	std::string runtime = RUNTIME_DIRECTORY;
	std::string link_output = program_name;
	if (!written_in_place(program_name)) {
		add_output_file(program_name);
		link_output = temporary_name(program_name);
	}
	std::vector<std::string> link{MINGW_DRIVER, "-static", "-o", link_output, runtime + "/ostrel_first.o"};
	objects.insert(objects.begin(), runtime + "/ostrel_system.o");
	if (shared_library) {
		std::string message;
		objects = copy_objects_without_fall_through(objects, program_name, message);
		if (objects.empty())
			fail(message);
	}
	link.insert(link.end(), objects.begin(), objects.end());
	// the end of the generated code and its unwind entry, before any C
	link.push_back(runtime + "/ostrel_last.o");
	link.insert(link.end(), extra_objects.begin(), extra_objects.end());
	link.push_back(runtime + "/libostrel.a");
	if (shared_library) {
		// A fixed base below 4 GiB, away from the programs' 0x400000.  GNU
		// ld keeps a base-relocation table in every DLL, so the loader may
		// still move it when that range is taken: the library's entry
		// refuses to run anywhere its 32-bit addresses cannot reach.
		link.push_back("-shared");
		std::string exports = write_export_list(abc_files, program_name);
		if (exports.empty())
			fail("cannot write the export list of " + program_name);
		link.push_back(exports);
		link.push_back("-Wl,--out-implib," + program_name + ".a,--image-base=0x10000000,--disable-dynamicbase,"
		               "--disable-high-entropy-va,--disable-reloc-section");
	} else
		link.push_back(LINK_IMAGE_OPTIONS);
	// -Wl would split "reserve,commit" at the comma.
	link.push_back("-Xlinker");
	link.push_back("--stack");
	link.push_back("-Xlinker");
	link.push_back(stack_bytes + "," + stack_bytes);
	int status = run(link);
	if (shared_library) {
		for (const std::string &copy : objects)
			std::remove(copy.c_str());
		std::remove((program_name + ".def").c_str());
	}
	if (status != 0)
		fail_without_program("linking " + program_name + " failed (exit status " + std::to_string(status) + ")");
	std::string failed_name;
	if (!commit_output_files(&failed_name))
		fail("cannot rename the linked program to " + failed_name);
	return 0;
}
