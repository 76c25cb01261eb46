/* C side of heap_profile.abc and heap_profile_marking.abc: switches heap profiles on, counts the
   files beside the program and checks the first one against the layout
   of a profile, then removes them. */
#include <windows.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

extern int64_t runtime_flags, profile_threshold_setting;
extern char small_integers[], static_characters[], Cons[];

void profile_on(int64_t threshold)
{
	runtime_flags |= 32;
	profile_threshold_setting = threshold;
}

/* n = 10 names the file a first profile too many would get. */
static void profile_name(int n, char *out)
{
	char base[MAX_PATH];
	DWORD length = GetModuleFileNameA(NULL, base, MAX_PATH);
	if (length >= 4 && strcmp(base + length - 4, ".exe") == 0)
		base[length - 4] = 0;
	sprintf(out, "%s Heap Profile%c.hcl", base, '0' + n);
}

void profile_files(void)
{
	int found = 0;
	for (int n = 0; n <= 10; ++n) {
		char name[MAX_PATH + 32];
		profile_name(n, name);
		if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES)
			++found;
	}
	printf("%d files\n", found);
	fflush(stdout);
}

void profile_check(void)
{
	char name[MAX_PATH + 32];
	profile_name(0, name);
	FILE *f = fopen(name, "rb");
	static char data[1 << 22];
	size_t size = f ? fread(data, 1, sizeof data, f) : 0;
	if (f)
		fclose(f);
	uint32_t name_length;
	memcpy(&name_length, data, 4);
	char program[MAX_PATH] = {0};
	memcpy(program, data + 4, name_length < MAX_PATH - 1 ? name_length : MAX_PATH - 1);
	uint64_t s[16];
	memcpy(s, data + 4 + name_length, sizeof s);
	uint64_t a_bytes = s[5] - s[4], heap_bytes = s[1] - s[0], plain_bytes = s[3] - s[2];
	printf("name %s\n", strstr(program, "heap_profile") ? "ok" : program);
	printf("size %s\n", size == 4 + name_length + 128 + a_bytes + heap_bytes + plain_bytes ? "ok" : "wrong");
	printf("region %s\n", (s[2] == 0) == (s[3] == 0) && s[2] <= s[3] ? "ok" : "wrong");
	printf("statics %s\n", s[6] == 0 && s[7] == 0 && s[8] == (uint64_t)small_integers &&
	                          s[9] == (uint64_t)static_characters ? "ok" : "wrong");
	/* the list head: the one word of the A stack */
	const char *dump = data + 4 + name_length + 128;
	uint64_t head, head_word0 = 0, head_value = 0;
	memcpy(&head, dump, 8);
	if (a_bytes == 8 && head >= s[0] && head < s[1]) {
		memcpy(&head_word0, dump + a_bytes + (head - s[0]), 8);
		uint64_t value_node;
		memcpy(&value_node, dump + a_bytes + (head - s[0]) + 8, 8);
		/* the boxed integer: in the region without pointers after a copy,
		   in the heap itself after a compaction */
		if (value_node >= s[2] && value_node < s[3])
			memcpy(&head_value, dump + a_bytes + heap_bytes + (value_node - s[2]) + 8, 8);
		else if (value_node >= s[0] && value_node < s[1])
			memcpy(&head_value, dump + a_bytes + (value_node - s[0]) + 8, 8);
	}
	printf("list head %s, value %d\n", head_word0 == (uint64_t)Cons + 2 + 16 ? "Cons" : "wrong", (int)head_value);
	for (int n = 0; n <= 10; ++n) {
		profile_name(n, name);
		DeleteFileA(name);
	}
	fflush(stdout);
}
