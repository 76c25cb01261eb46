// abcrun file.abc [program options] [program arguments]
//
// Runs an ABC program the way the program that abc2exe builds from it runs:
// the same run-time options (read up to the first word that is not one),
// the same output on standard output and standard error, the same exit
// codes.  Lines end in LF (a generated program's console writes CR LF).
// There is no collector: the heap is one large arena, so -h and the
// collector options are accepted and change nothing but "Heap full."
// comes only when that arena is used up.
#include "abcrun/abcrun.h"

#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace abcrun;

// Reads a size operand: decimal digits, optionally K or M.  Exits as the
// generated program does on a malformed one.
static uint64_t read_size(const char *text)
{
	if (*text < '0' || *text > '9') {
		out_text("Digit expected in argument\n");
		std::fflush(stdout);
		std::_Exit(255);
	}
	uint64_t v = 0;
	bool overflow = false;
	for (; *text >= '0' && *text <= '9'; ++text) {
		v = v * 10 + (*text - '0');
		if (v > 0xffffffffull)
			overflow = true;
	}
	if (*text == 'k' || *text == 'K') {
		v *= 1024;
		++text;
	} else if (*text == 'm' || *text == 'M') {
		v *= 1048576;
		++text;
	}
	if (*text != '\0' || overflow || v > 0xffffffffull) {
		out_text("Error in argument\n");
		std::fflush(stdout);
		std::_Exit(255);
	}
	if (v >= 0x80000000ull) {
		std::fflush(stdout);
		std::_Exit(255);
	}
	return v;
}

static void read_factor(const char *text)
{
	if (*text < '0' || *text > '9') {
		out_text("Digit expected in argument\n");
		std::fflush(stdout);
		std::_Exit(255);
	}
	while (*text >= '0' && *text <= '9')
		++text;
	if (*text != '\0') {
		out_text("Error in integer");
		std::fflush(stdout);
		std::_Exit(255);
	}
}

[[noreturn]] static void missing(const char *message)
{
	out_text(message);
	std::fflush(stdout);
	std::_Exit(255);
}

static void read_options(int argc, char **argv)
{
	for (int i = 2; i < argc && argv[i][0] == '-'; ++i) {
		std::string o = argv[i];
		auto operand = [&](const char *message) -> const char * {
			if (i + 1 >= argc)
				missing(message);
			return argv[++i];
		};
		if (o == "-h")
			heap_size_setting = read_size(operand("Heapsize missing\n"));
		else if (o == "-s")
			stack_size_setting = read_size(operand("Stacksize missing\n"));
		else if (o == "-gci")
			read_size(operand("Initial heap size missing\n"));
		else if (o == "-gcf")
			read_factor(operand("Next heap size factor missing\n"));
		else if (o == "-b")
			runtime_flags |= FLAG_BASIC_ONLY;
		else if (o == "-sc")
			runtime_flags &= ~FLAG_BASIC_ONLY;
		else if (o == "-t")
			runtime_flags |= FLAG_TIMING;
		else if (o == "-nt")
			runtime_flags &= ~FLAG_TIMING;
		else if (o == "-nr")
			runtime_flags |= FLAG_NO_RESULT;
		else if (o == "-gc" || o == "-ngc" || o == "-st" || o == "-nst" || o == "-gcm" || o == "-gcc" ||
		         o == "-gcp" || o == "-con")
			; // collector statistics and console set-up: nothing to model
		else
			break;
	}
}

// A program that follows a pointer out of the address space ends with a
// message instead of a crash.
static void memory_fault(int)
{
	static const char message[] = "abcrun: memory access outside the address space\n";
	std::fflush(stdout);
	ssize_t written = write(2, message, sizeof message - 1);
	(void)written;
	_exit(255);
}

static void *run_program(void *)
{
	// The fault handler runs on a stack of its own, so that it also
	// reports a machine stack that has run out.
	static char signal_stack[1 << 16];
	stack_t alternate{};
	alternate.ss_sp = signal_stack;
	alternate.ss_size = sizeof signal_stack;
	sigaltstack(&alternate, nullptr);
	run(start_instruction, 0);
	end_program(0);
}

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "Usage: abcrun file.abc [program options] [arguments]\n");
		return 255;
	}
	static char output_buffer[1 << 16];
	std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
	read_options(argc, argv);

	void *space = mmap(nullptr, ADDRESS_SPACE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
	                   -1, 0);
	if (space == MAP_FAILED) {
		std::fprintf(stderr, "abcrun: cannot reserve the address space\n");
		return 255;
	}
	memory = static_cast<uint8_t *>(space);

	// The A stack as large as the program's; the B and C stacks share the
	// machine stack of a generated program (16 MiB).
	a_limit = static_cast<int64_t>(stack_size_setting > 32 ? (stack_size_setting - 32) / 8 : 0);
	// The limits are checked at calls, so a block may push beyond them: the
	// arrays have ample room past the limit (pages never touched cost
	// nothing).
	// Room below the bottom as well, for programs that pop more than they
	// pushed.
	constexpr int64_t slack = 1 << 20, below = 4096;
	a_stack = static_cast<uint64_t *>(std::calloc(a_limit + slack, 8)) + below;
	b_limit = (16 << 20) / 8;
	b_stack = static_cast<uint64_t *>(std::calloc(b_limit + slack, 8)) + below;
	c_limit = b_limit;
	c_stack = static_cast<int32_t *>(std::calloc(c_limit + slack, 4)) + below;
	c_frame_b_base = static_cast<int64_t *>(std::calloc(c_limit + slack, 8)) + below;
	struct sigaction action {};
	action.sa_handler = memory_fault;
	action.sa_flags = SA_ONSTACK;
	sigaction(SIGSEGV, &action, nullptr);
	sigaction(SIGBUS, &action, nullptr);
	asp = bsp = csp = 0;

	if (!load_program(argv[1]))
		return 255;
	heap_end = CODE_BASE - 0x1000000;
	if (heap_end - heap_pointer > (1ull << 30))
		heap_end = heap_pointer + (1ull << 30);

	// The result printer and the run-time routines that run ABC code again
	// recurse on the machine stack; they get a large one of their own.
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setstacksize(&attributes, 1ull << 30);
	pthread_t interpreter;
	if (pthread_create(&interpreter, &attributes, run_program, nullptr) != 0)
		run_program(nullptr);
	pthread_join(interpreter, nullptr);
	return 0;
}
