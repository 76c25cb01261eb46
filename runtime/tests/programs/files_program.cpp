// One scenario of the file operations per run, named by the program's first
// argument as operation/situation: the operation is applied to a file in
// that situation.  Misuse must end the run with its IO error; the other
// scenarios print what they see through stdio.
#include "../../io/files.h"
#include "runtime.h"
#include <windows.h>
#include <cstring>
#include <string>

namespace {

// Applies one file operation to a file prepared in a chosen situation and prints what happened.
// run_file_scenario splits the argument at its slash, plays the scenarios that need their own
// script itself, and sends the rest through file_in, which supplies the file, and apply, which
// makes the call. The text "not stopped" shows that control came back from the operation. File
// names go through the one buffer name_words, so a name is valid only until the next one is built.
std::string name_words;
const word *name_of(const char *text)
{
	size_t n = std::strlen(text);
	// Length word, characters, then eight zero bytes: "x.txt" takes 8 + 5 + 8 = 21 bytes, with 5
	// in the first word.
	name_words.assign(8 + n + 8, '\0');
	word length = n;
	std::memcpy(&name_words[0], &length, 8);
	std::memcpy(&name_words[8], text, n);
	return reinterpret_cast<const word *>(name_words.data());
}

file_record *open(const char *name, long long mode) { return file_fopen(name_of(name), mode); }

void make_input(const char *text)
{
	file_record *f = open("input.txt", mode_write_text);
	fwrites(text, static_cast<long long>(std::strlen(text)), f);
	file_fclose(f);
}

// The situations tested before make_input leave input.txt alone; the later ones rewrite it first.
// A situation that matches no test gets the shared text file.
file_record *file_in(const std::string &situation)
{
	if (situation == "stderr")
		return file_stderr();
	if (situation == "stdio")
		return file_stdio();
	if (situation == "failed")
		return open("no such file", mode_read_text);
	if (situation == "output")
		return open("output.txt", mode_write_text);
	make_input("12 3.5 line\n");
	if (situation == "unique" || situation == "unique_start" || situation == "unique_current" || situation == "input")
		return open("input.txt", mode_read_text);
	if (situation == "data")
		return sfopen(name_of("input.txt"), mode_read_data);
	return sfopen(name_of("input.txt"), mode_read_text);   // shared
}

void say(const char *text) { write_output_text(text); }

void apply(const std::string &operation, file_record *f, const std::string &situation)
{
	// unique_start and shared_start read at position 0 right after opening,
	// unique_current at the current position (-1), which is 0 there too.
	long long i = 0, n = 4;
	// The input has 12 characters: 3 lies inside it, at the start of 3.5, and is not where a newly
	// opened file stands; -5 lies before its start.
	long long p = situation == "shared" ? -5
	              : situation == "unique_start" || situation == "shared_start" ? 0
	              : situation == "unique_current" ? -1
	                                              : 3;
	double r;
	// Matches the limit of 16 given to the two line reads; freads and sfreads ask for n = 4.
	char b[16];
	if (operation == "freadc") freadc(f);
	else if (operation == "freadi") freadi(f, &i);
	else if (operation == "freadr") freadr(f, &r);
	else if (operation == "freads") freads(f, &n, b);
	else if (operation == "freadline") freadline(f, 16, b);
	else if (operation == "fwritec") fwritec('x', f);
	else if (operation == "fwritei") fwritei(1, f);
	else if (operation == "fwriter") fwriter(1.5, f);
	else if (operation == "fwrites") fwrites("xy", 2, f);
	else if (operation == "fend") fend(f);
	else if (operation == "fposition") fposition(f);
	else if (operation == "fseek") file_fseek(f, 0, situation == "mode" ? 3 : 0);
	else if (operation == "fclose") file_fclose(f);
	else if (operation == "freopen") file_freopen(f, situation == "mode" ? 6 : 0);
	else if (operation == "sfreadc") sfreadc(f, &p);
	else if (operation == "sfreadi") sfreadi(f, &i, &p);
	else if (operation == "sfreadr") sfreadr(f, &r, &p);
	else if (operation == "sfreads") sfreads(f, &n, b, &p);
	else if (operation == "sfreadline") sfreadline(f, 16, b, &p);
	else if (operation == "sfend") sfend(f, 0);
	else if (operation == "sfposition") sfposition(f, &p);
	else if (operation == "sfseek") sfseek(f, 0, 0, situation == "mode" ? 3 : 0);
	say("not stopped\n");
}

} // namespace

extern "C" void run_file_scenario()
{
	std::string scenario = argument_count > 1 ? argument_vector[1] : "";
	size_t slash = scenario.find('/');
	// Without a slash, find gives npos and npos + 1 wraps to 0, so operation and situation are
	// both the whole argument: "nul" yields nul and nul.
	std::string operation = scenario.substr(0, slash), situation = scenario.substr(slash + 1);
	if (operation == "fopen" || operation == "sfopen") {
		if (situation == "mode")
			operation == "fopen" ? open("x.txt", 6) : sfopen(name_of("x.txt"), 1);
		if (operation == "sfopen")
			make_input("x");
		// Nothing is closed in this loop, so the files pile up: fopen takes many00.txt to
		// many17.txt, sfopen the same input.txt each time.
		for (int k = 0; k < 18; ++k) {
			char name[16] = "manyNN.txt";
			name[4] = char('0' + k / 10);
			name[5] = char('0' + k % 10);
			operation == "fopen" ? open(name, mode_write_text) : sfopen(name_of("input.txt"), 0);
		}
		say("not stopped\n");
		return;
	}
	if (operation == "stdio") {
		file_record *f = file_stdio();
		if (situation == "twice")
			file_stdio();
		// redirected standard input: the empty input file
		say(freadc(f) == -1 ? "end of input\n" : "input\n");
		fwritec('a', f);
		fwritei(-42, f);
		fwrites(" b\n", 3, f);
		fwriter(0.125, f);
		fwritec('\n', f);
		fwrites("to stderr\n", 10, file_stderr());
		file_fclose(f);
		if (situation == "close_twice")
			file_fclose(f);
		return;
	}
	if (operation == "nul") {
		// a name with a zero byte in it opens nothing, in no mode: neither
		// the file its first part names nor a new one
		make_input("x");
		// Removes a leftover of an earlier run, which the attribute test at the end would mistake
		// for a file made now.
		DeleteFileA("created.txt");
		// The explicit lengths keep the zero bytes; built from the literal alone, each string
		// would end at its first one.
		const std::string names[] = {std::string("input.txt\0x", 11), std::string("input.txt\0", 10),
		                             std::string("\0input.txt", 10), std::string("created.txt\0y", 13)};
		for (const std::string &name : names)
			for (long long mode = 0; mode <= mode_append_data + 2; ++mode) {
				// The two mode values past mode_append_data stand for sfopen, first with text and
				// then with data.
				bool shared = mode > mode_append_data;
				long long m = shared ? (mode == mode_append_data + 1 ? mode_read_text : mode_read_data) : mode;
				// Laid out by hand because name_of measures with strlen and would cut the name at
				// its zero byte.
				name_words.assign(8 + name.size() + 8, '\0');
				word length = name.size();
				std::memcpy(&name_words[0], &length, 8);
				std::memcpy(&name_words[8], name.data(), name.size());
				const word *w = reinterpret_cast<const word *>(name_words.data());
				file_record *f = shared ? sfopen(w, m) : file_fopen(w, m);
				// A result that is negative as a signed number counts as not opened.
				if (reinterpret_cast<long long>(f) >= 0)
					say("opened\n");
			}
		say(GetFileAttributesA("created.txt") == INVALID_FILE_ATTRIBUTES ? "nothing opened\n" : "created.txt made\n");
		return;
	}
	if (operation == "flush") {
		// an unclosed file is written out when the program ends
		const char *path = argument_count > 2 ? argument_vector[2] : "unclosed.txt";
		if (situation == "write") {
			// The file is left open on purpose of the scenario; a second run, with another
			// situation, reads the same path back.
			fwrites("kept\nlines\n", 11, open(path, mode_write_text));
			return;
		}
		file_record *g = open(path, mode_read_text);
		char text[32];
		long long n = sizeof text;
		// n goes in as the room in text and is used afterwards as the number of characters to
		// print.
		freads(g, &n, text);
		write_standard_output(text, static_cast<size_t>(n));
		return;
	}
	if (situation == "mode") {
		// The file suits the operation, shared for names starting with sf and unique for the
		// others, so that only the mode argument is wrong.
		apply(operation, operation.rfind("sf", 0) == 0 ? file_in("shared") : file_in("input"), situation);
		return;
	}
	file_record *f = file_in(situation);
	if (situation == "stdio" && operation.rfind("fread", 0) == 0)
		say("stdio read\n");
	apply(operation, f, situation);
}
