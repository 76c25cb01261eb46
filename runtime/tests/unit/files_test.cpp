// File operations on real files under wine, without a running program: the
// cases here never reach an IO error (those end the program and are whole
// program cases, see files_program.cpp).  Files are made and checked with
// the platform's own calls, so a fault in the buffering cannot hide itself.
#include "../../io/files.h"
#include "runtime.h"
#include "check.h"
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A string node's length word and characters, as ccall passes a name.
static std::vector<word> name_of(const char *text)
{
	// The vector holds the length word, the characters rounded up to whole words, and one spare
	// zero word. "text.txt" has 8 characters, so it takes 1 + 1 + 1 = 3 words. The spare word
	// keeps `w[1]` valid for an empty name and leaves zero bytes after the characters.
	size_t n = std::strlen(text);
	std::vector<word> w(1 + (n + 7) / 8 + 1, 0);
	w[0] = n;
	std::memcpy(&w[1], text, n);
	return w;
}

// The name's vector is a temporary, destroyed once the call is over, so the pointer is good only
// during `file_fopen`.
static file_record *open(const char *name, long long mode) { return file_fopen(name_of(name).data(), mode); }
static file_record *open_shared(const char *name, long long mode) { return sfopen(name_of(name).data(), mode); }

static void write_raw(const char *name, const std::string &bytes)
{
	// CREATE_ALWAYS empties an existing file, which lets cases reuse a name. With a share mode of
	// 0 the open fails while another handle to the file is open, so a record must be closed before
	// its file is rewritten.
	HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	DWORD n;
	WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
	CloseHandle(h);
}

static std::string read_raw(const char *name)
{
	// This shares reading only, so it fails while a handle with write access is open: close a
	// written record before checking its bytes here.
	HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	std::string s;
	char buffer[4096];
	DWORD n;
	// A successful read of zero bytes marks the end of the file.
	while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n)
		s.append(buffer, n);
	CloseHandle(h);
	return s;
}

static std::string read_all_characters(file_record *f)
{
	std::string s;
	// The result stays a long long until it has been compared with -1, the end mark; narrowing it
	// first could confuse a character with the end.
	for (long long c; (c = freadc(f)) != -1;)
		s += char(c);
	return s;
}

static void test_text_line_ends()
{
	current_test = "text line ends";
	struct { const char *bytes; const char *text; } cases[] = {
		{"a\r\nb", "a\nb"},
		{"\r\r\n", "\r\n"},        // CR CR LF reads as CR LF
		{"x\r", "x\r"},            // a CR at the end stays
		{"\r\n\r\n", "\n\n"},
		{"a\rb", "a\rb"},
	};
	for (auto &c : cases) {
		write_raw("text.txt", c.bytes);
		file_record *f = open("text.txt", mode_read_text);
		CHECK(read_all_characters(f) == c.text);
		CHECK(fend(f) == 1);
		CHECK(file_fclose(f) == 1);
		// The same bytes read in data mode must come back untranslated.
		f = open("text.txt", mode_read_data);
		CHECK(read_all_characters(f) == c.bytes);
		file_fclose(f);
	}
	// a CR LF split over the first buffer boundary
	std::string long_text(4095, 'z');
	// The z's fill offsets 0 to 4094, so CR is at 4095, the last byte of a 4096-byte block, and LF
	// is the first byte of the next.
	write_raw("text.txt", long_text + "\r\nq");
	file_record *f = open("text.txt", mode_read_text);
	CHECK(read_all_characters(f) == long_text + "\nq");
	file_fclose(f);

	f = open("out.txt", mode_write_text);
	// The length counts characters before translation: these 4 become 6 bytes in the file.
	CHECK(fwrites("a\nb\n", 4, f) == 1);
	CHECK(fwritec('\n', f) == 1);
	CHECK(file_fclose(f) == 1);
	CHECK(read_raw("out.txt") == "a\r\nb\r\n\r\n");
	f = open("out.txt", mode_write_data);
	fwrites("a\nb", 3, f);
	file_fclose(f);
	CHECK(read_raw("out.txt") == "a\nb");
}

static void test_numbers()
{
	current_test = "numbers in text";
	// `rest` pins down how much a read consumes, even a failed one: "-x" loses its sign, while
	// "abc" loses nothing.
	struct { const char *text; long long ok, value; const char *rest; } integers[] = {
		{"  -12x", 1, -12, "x"},
		{"+7", 1, 7, ""},
		{"\r\n\t 42 ", 1, 42, " "},
		{"-x", 0, 0, "x"},
		{"abc", 0, 0, "abc"},
		{"9223372036854775807!", 1, 9223372036854775807LL, "!"},
	};
	for (auto &c : integers) {
		write_raw("n.txt", c.text);
		file_record *f = open("n.txt", mode_read_text);
		// Starting from -1 shows that a failed read stores 0 itself.
		long long v = -1;
		CHECK(freadi(f, &v) == c.ok);
		CHECK(v == c.value);
		CHECK(read_all_characters(f) == c.rest);
		// A failed conversion sets the error flag, and the close then reports 0 as well.
		CHECK(file_ferror(f) == !c.ok);
		CHECK(file_fclose(f) == c.ok);
	}
	// An incomplete exponent is consumed before the read fails: "1e+x" leaves only "x".
	struct { const char *text; long long ok; double value; const char *rest; } reals[] = {
		{"1.5.3", 1, 1.5, ".3"},
		{" -2.5e3;", 1, -2500.0, ";"},
		{"7E-1", 1, 0.7, ""},
		{".25", 1, 0.25, ""},
		{"1e", 0, 0, ""},
		{"1e+x", 0, 0, "x"},
		{".", 0, 0, ""},
		{"+", 0, 0, ""},
	};
	for (auto &c : reals) {
		write_raw("r.txt", c.text);
		file_record *f = open("r.txt", mode_read_text);
		double v = -1;
		CHECK(freadr(f, &v) == c.ok);
		// The comparison is exact, so "7E-1" must convert to the very double the compiler gives
		// for 0.7.
		CHECK(v == c.value);
		CHECK(read_all_characters(f) == c.rest);
		file_fclose(f);
	}
	// more than 255 characters is no number
	write_raw("r.txt", std::string(300, '1'));
	// 300 ones are about 1.1e299, within a double's range, so it is the length that makes this
	// fail.
	file_record *f = open("r.txt", mode_read_text);
	double v;
	CHECK(freadr(f, &v) == 0);
	file_fclose(f);

	current_test = "numbers written";
	f = open("w.txt", mode_write_text);
	fwritei(-1234, f);
	fwritec(' ', f);
	fwriter(2.5, f);
	fwritec(' ', f);
	fwriter(1e20, f);
	file_fclose(f);
	CHECK(read_raw("w.txt") == "-1234 2.5 1e+20");

	current_test = "numbers in data";
	f = open("d.bin", mode_write_data);
	// Data mode keeps the low 32 bits of an integer, low byte first. The file is 4 + 8 + 4 = 16
	// bytes, and -2 must be sign-extended when read back.
	fwritei(0x1122334455667788LL, f);
	fwriter(-0.5, f);
	fwritei(-2, f);
	file_fclose(f);
	std::string d = read_raw("d.bin");
	CHECK(d.size() == 16);
	CHECK(std::memcmp(d.data(), "\x88\x77\x66\x55", 4) == 0);
	f = open("d.bin", mode_read_data);
	long long i;
	CHECK(freadi(f, &i) == 1 && i == 0x55667788);
	CHECK(freadr(f, &v) == 1 && v == -0.5);
	CHECK(freadi(f, &i) == 1 && i == -2);
	CHECK(freadi(f, &i) == 0);
	CHECK(file_ferror(f) == 1);
	CHECK(file_fclose(f) == 0);
	// Two bytes are only half an integer, so the read must fail.
	write_raw("d.bin", "\x01\x02");
	f = open("d.bin", mode_read_data);
	CHECK(freadi(f, &i) == 0);
	file_fclose(f);
}

static void test_reads()
{
	current_test = "freads and freadline";
	write_raw("l.txt", "one\r\ntwo\nlonger line\nend");
	file_record *f = open("l.txt", mode_read_text);
	char b[64];
	CHECK(freadline(f, 64, b) == 4 && std::memcmp(b, "one\n", 4) == 0);
	CHECK(freadline(f, 64, b) == 4 && std::memcmp(b, "two\n", 4) == 0);
	// With room for 6 characters and no newline among them, the result is -1, and the next call
	// carries on with the rest of the line.
	CHECK(freadline(f, 6, b) == -1 && std::memcmp(b, "longer", 6) == 0);
	CHECK(freadline(f, 64, b) == 6 && std::memcmp(b, " line\n", 6) == 0);
	CHECK(freadline(f, 64, b) == 3 && std::memcmp(b, "end", 3) == 0);
	CHECK(freadline(f, 64, b) == 0);
	file_fclose(f);

	f = open("l.txt", mode_read_text);
	long long count = 5;
	// Counts are in translated characters: these 5 use up 6 bytes of the file. The text has 4 + 4
	// + 12 + 3 = 23 characters, which leaves 18 for the next read.
	CHECK(freads(f, &count, b) == 1 && count == 5 && std::memcmp(b, "one\nt", 5) == 0);
	count = 100;
	freads(f, &count, b);
	CHECK(count == 18);
	file_fclose(f);

	// large data reads go past the buffer in whole blocks
	std::string big;
	// The pattern repeats every 23 bytes, which does not divide 4096, so a block that is skipped
	// or read twice shows up in the comparison.
	for (int k = 0; k < 3 * 4096 + 100; ++k)
		big += char('a' + k % 23);
	write_raw("big.bin", big);
	f = open("big.bin", mode_read_data);
	std::vector<char> into(big.size() + 10);
	// A short read first makes the large one start inside a block. The large one then asks for 10
	// bytes more than remain, and `count` must come back as the number really read.
	count = 10;
	freads(f, &count, into.data());
	count = static_cast<long long>(big.size());
	freads(f, &count, into.data() + 10);
	CHECK(count == static_cast<long long>(big.size()) - 10);
	CHECK(std::memcmp(into.data(), big.data(), big.size()) == 0);
	CHECK(fend(f) == 1);
	file_fclose(f);
}

static void test_positions()
{
	current_test = "fseek and fposition";
	std::string hundred;
	// The digit at position p is p % 10, so a character read confirms where a seek landed.
	for (int k = 0; k < 100; ++k)
		hundred += char('0' + k % 10);
	write_raw("p.txt", hundred);
	file_record *f = open("p.txt", mode_read_data);
	CHECK(fposition(f) == 0);
	// Mode 2 counts back from the end: 100 - 10 = 90. Mode 1 is relative to the current position,
	// so after one read 91 - 5 = 86; mode 0 counts from the start.
	CHECK(file_fseek(f, 10, 2) == 1);
	CHECK(fposition(f) == 90);
	CHECK(freadc(f) == '0');
	CHECK(file_fseek(f, -5, 1) == 1 && fposition(f) == 86);
	CHECK(freadc(f) == '6');
	CHECK(file_fseek(f, 3, 0) == 1 && freadc(f) == '3');
	// Seeking exactly to the end is allowed; one past it is refused and sets the error flag.
	CHECK(file_fseek(f, 100, 0) == 1 && fend(f) == 1);
	CHECK(file_fseek(f, 101, 0) == 0);
	CHECK(file_ferror(f) == 1);
	file_fclose(f);

	f = open("q.txt", mode_write_data);
	fwrites("abcdef", 6, f);
	CHECK(fposition(f) == 6);
	// Seeking back overwrites in place without cutting the file short, so "ef" survives.
	CHECK(file_fseek(f, 2, 0) == 1);
	fwrites("XY", 2, f);
	CHECK(fposition(f) == 4);
	CHECK(file_fseek(f, 7, 0) == 0);
	file_fclose(f);
	CHECK(read_raw("q.txt") == "abXYef");

	current_test = "append";
	// This relies on the six bytes left in q.txt by the case above.
	f = open("q.txt", mode_append_data);
	CHECK(fposition(f) == 6);
	fwrites("gh", 2, f);
	CHECK(file_fclose(f) == 1);
	CHECK(read_raw("q.txt") == "abXYefgh");
	DeleteFileA("fresh.txt");
	f = open("fresh.txt", mode_append_text);
	fwrites("a\n", 2, f);
	file_fclose(f);
	CHECK(read_raw("fresh.txt") == "a\r\n");

	current_test = "freopen";
	f = open("q.txt", mode_read_data);
	CHECK(freadc(f) == 'a');
	CHECK(file_freopen(f, mode_write_data) == 1);
	fwrites("new", 3, f);
	// Reopening must first write out the buffered "new", or the read that follows would not find
	// it.
	CHECK(file_freopen(f, mode_read_text) == 1);
	CHECK(read_all_characters(f) == "new");
	file_fclose(f);

	// writes that cross several blocks, from an unaligned start
	current_test = "block-aligned writes";
	write_raw("blocks.bin", "12345");
	f = open("blocks.bin", mode_append_data);
	std::string chunk(10000, 'k');
	fwrites(chunk.data(), static_cast<long long>(chunk.size()), f);
	CHECK(fposition(f) == 10005);
	file_fclose(f);
	CHECK(read_raw("blocks.bin") == "12345" + chunk);
}

static void test_table()
{
	current_test = "file table";
	std::vector<file_record *> open_files;
	for (int k = 0; k < 17; ++k) {
		char name[32];
		std::snprintf(name, sizeof name, "many%d.txt", k);
		file_record *f = open(name, mode_write_text);
		CHECK(f >= &file_table[3] && f < &file_table[20]);
		open_files.push_back(f);
	}
	CHECK(open_files[0] == &file_table[3] && open_files[16] == &file_table[19]);
	// This frees slot 8, the only one of slots 3 to 19 not in use, and the next open must take it.
	// `again` is then the same record as `open_files[5]`, so the loop below closes it too.
	file_fclose(open_files[5]);
	file_record *again = open("again.txt", mode_write_text);
	CHECK(again == open_files[5]);
	for (file_record *f : open_files)
		file_fclose(f);

	current_test = "failed open";
	file_record *missing = open("no such file.txt", mode_read_text);
	// A failed open gives the negated address of slot 2, so callers can tell it by its sign, and
	// `file_ferror` accepts it.
	CHECK(reinterpret_cast<long long>(missing) == -reinterpret_cast<long long>(&file_table[2]));
	CHECK(file_ferror(missing) == 1);
	CHECK(file_ferror(file_stderr()) == 0);

	current_test = "sfopen";
	write_raw("s.txt", "12 34\nline\n");
	file_record *s = open_shared("s.txt", mode_read_text);
	file_record *t = open_shared("s.txt", mode_read_text);
	CHECK(s != t && s->unique == 0);
	long long p = 0, v = 0;
	// The shared reads take their position from the caller and advance it there, so `p` and `q`
	// move independently over one record.
	CHECK(sfreadi(s, &v, &p) == 1 && v == 12 && p == 2);
	long long q = 0;
	CHECK(sfreadc(s, &q) == '1' && q == 1);
	CHECK(sfreadi(s, &v, &p) == 1 && v == 34 && p == 5);
	char b[16];
	CHECK(sfreadline(s, 16, b, &p) == 1 && p == 6);
	CHECK(sfreadline(s, 16, b, &p) == 5 && std::memcmp(b, "line\n", 5) == 0 && p == 11);
	CHECK(sfend(s, p) == 1 && sfend(s, 3) == 0);
	long long minus_one = -1;
	CHECK(sfposition(s, &minus_one) == 11);
	// Back 3 from the end gives 11 - 3 = 8. Below, 2 + 20 lies past the end, so the old position 2
	// comes back and the error flag is set.
	CHECK(sfseek(s, 11, 3, 2) == 8);
	CHECK(sfseek(s, 2, 1, 1) == 3);
	CHECK(sfseek(s, 2, 20, 1) == 2 && file_ferror(s) == 1);
	long long r = 3;
	CHECK(sfreadc(t, &r) == '3' && r == 4);
	file_fclose(s);
	file_fclose(t);

	// a file held without read sharing and no open record of the same name
	// and mode: sfopen fails
	file_record *w = open("held.txt", mode_write_text);
	CHECK(reinterpret_cast<long long>(open_shared("held.txt", mode_read_text)) < 0);
	file_fclose(w);
}

int main()
{
	test_text_line_ends();
	test_numbers();
	test_reads();
	test_positions();
	test_table();
	if (failures)
		std::printf("%d failures\n", failures);
	return failures != 0;
}
