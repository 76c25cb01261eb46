// Command-line splitting and the run-time options of generated programs.
#include "../core/runtime.h"
#include <windows.h>
#include <cstring>

// Turns the raw command line into a word vector, then consumes the leading dash words as run-time
// settings. split_command_line has to run first: apply_runtime_options walks its vector from word
// 1 and returns the index of the first word it does not take, which is where the program's own
// arguments begin. Results land in shared globals such as runtime_flags and heap_size_setting, and
// a malformed value ends the process instead of returning an error.
extern bool console_option_flag;
void write_output_unbuffered(const char *text);

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void option_error(const char *message)
{
	write_output_unbuffered(message);
	ExitProcess(static_cast<UINT>(-1));
}

// Digits, then K/k (x1024) or M/m (x1048576), nothing after; the value must
// fit in 32 bits. Sizes of 2^31 and more are not accepted by the caller.
word read_size(const char *text)
{
	if (*text < '0' || *text > '9')
		option_error("Digit expected in argument\n");
	word value = 0;
	for (; *text >= '0' && *text <= '9'; ++text) {
		value = value * 10 + word(*text - '0');
		// Tested after each digit, so value stays below 2^32 and the next multiplication by ten
		// cannot wrap a 64-bit word.
		if (value > 0xffffffffu)
			option_error("Error in argument\n");
	}
	if (*text == 'k' || *text == 'K') {
		value <<= 10;
		++text;
	} else if (*text == 'm' || *text == 'M') {
		value <<= 20;
		++text;
	}
	if (*text != 0 || value > 0xffffffffu)
		option_error("Error in argument\n");
	// 2048M is 2^31 and exits here without a message; 4096M is 2^32 and has already been refused
	// above.
	if (value >= 0x80000000u)
		ExitProcess(static_cast<UINT>(-1));
	return value;
}

word read_factor(const char *text)
{
	if (*text < '0' || *text > '9')
		option_error("Digit expected in argument\n");
	word value = 0;
	for (; *text >= '0' && *text <= '9'; ++text) {
		value = value * 10 + word(*text - '0');
		if (value > 0xffffffffu)
			option_error("Error in integer");
	}
	if (*text != 0)
		option_error("Error in integer");
	return value;
}

struct flag_option {
	const char *name;
	word set, clear;
};

const flag_option flag_options[] = {
	{"-b", FLAG_BASIC_ONLY, 0},  {"-sc", 0, FLAG_BASIC_ONLY}, {"-t", FLAG_SHOW_TIME, 0},
	{"-nt", 0, FLAG_SHOW_TIME},  {"-gc", FLAG_SHOW_GC, 0},    {"-ngc", 0, FLAG_SHOW_GC},
	{"-st", FLAG_SHOW_STACKS, 0}, {"-nst", 0, FLAG_SHOW_STACKS}, {"-nr", FLAG_NO_RESULT, 0},
	{"-gcm", FLAG_MARKING, 0},   {"-gcc", 0, FLAG_MARKING},    {"-gcp", FLAG_PREFETCH_MARK, 0},
};

struct value_option {
	const char *name;
	word *setting;
	const char *missing;
	bool factor;
};

} // namespace

void split_command_line(const char *line, int *count, char ***vector)
{
	if (!line || !*line)
		line = "?";
	size_t length = std::strlen(line);
	// at most one word per two characters, and the characters themselves
	size_t max_words = length / 2 + 2;
	// One block holds the pointer table, then the characters; the returned vector points into it,
	// so it must outlive the words.
	auto *memory = static_cast<char *>(LocalAlloc(LMEM_FIXED, max_words * sizeof(char *) + length + max_words + 1));
	if (!memory) {
		// Static because the caller keeps the vector; its second entry stays null as terminator.
		static char *whole[2];
		whole[0] = const_cast<char *>(line);
		*count = 1;
		*vector = whole;
		return;
	}
	auto **words = reinterpret_cast<char **>(memory);
	char *text = memory + max_words * sizeof(char *);
	int n = 0;
	const char *p = line;
	for (;;) {
		while (is_separator(*p))
			++p;
		if (!*p)
			break;
		words[n++] = text;
		// Quotes count only at the start of a word: "a b"c gives a b and c, while a"b stays whole.
		if (*p == '"') {
			++p;
			while (*p && *p != '"')
				*text++ = *p++;
			if (*p == '"')
				++p;
		} else {
			while (*p && !is_separator(*p))
				*text++ = *p++;
		}
		*text++ = 0;
	}
	words[n] = nullptr;
	*count = n;
	*vector = words;
}

int apply_runtime_options(int count, char **vector)
{
	const value_option value_options[] = {
		{"-h", &heap_size_setting, "Heapsize missing\n", false},
		{"-s", &stack_size_setting, "Stacksize missing\n", false},
		{"-gci", &initial_heap_setting, "Initial heap size missing\n", false},
		{"-gcf", &heap_factor_setting, "Next heap size factor missing\n", true},
	};
	int i = 1;
	for (; i < count && vector[i][0] == '-'; ++i) {
		const char *word_text = vector[i];
		bool known = false;
		for (const flag_option &o : flag_options)
			if (std::strcmp(word_text, o.name) == 0) {
				runtime_flags = (runtime_flags | o.set) & ~o.clear;
				known = true;
			}
		if (std::strcmp(word_text, "-con") == 0) {
			console_option_flag = true;
			known = true;
		}
		for (const value_option &o : value_options)
			if (std::strcmp(word_text, o.name) == 0) {
				if (i + 1 >= count)
					option_error(o.missing);
				// Steps over the value; word_text still holds the option's name, so the remaining
				// comparisons are unaffected.
				++i;
				*o.setting = o.factor ? read_factor(vector[i]) * 256 : read_size(vector[i]);
				known = true;
			}
		// i stays on the unknown word, so for -t -x -nt the result is 2 and -nt is left to the
		// program.
		if (!known)
			break;
	}
	return i;
}
