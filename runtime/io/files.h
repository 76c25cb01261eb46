// File operations offered to generated programs, called through ccall by
// the Windows x64 convention.  A file value is the address of its record in
// the file table; the failure value of an open is minus the address of
// record 2.
//
// Exported names are the operation names of the IO error messages, except
// where the C library owns the name (fopen, freopen, fclose, fseek, ferror
// and the stdio/stderr macros): there the operation carries the prefix
// file_, so that C code linked into a program keeps the library's routines.
#pragma once
#include "../core/layout.h"

struct file_record {
	char *read_position;     // +0
	char *write_position;    // +8
	char *read_end;          // +16 end of the valid data (reading)
	char *write_end;         // +24 end of the writable part (writing)
	std::uint16_t mode_bits; // +32 1 << open mode; 0 marks a free slot
	std::uint8_t unique;     // +34 1 after fopen, 0 after sfopen or file_share
	std::uint8_t error;      // +35 0xFF once a read, write or seek failed
	std::uint32_t unused;
	char *read_buffer;       // +40
	char *write_buffer;      // +48
	long long offset;        // +56 reading: just after the buffered data; writing: buffer start
	long long length;        // +64 end of file as known
	char *name;              // +72 zero-terminated copy
	long long sf_after_read; // +80 position after the last position-based read (-2 at open)
	long long sf_current;    // +88 position taken for a position of -1 (-1 at open)
	void *read_handle;       // +96
	void *write_handle;      // +104
	word reserved[2];
};
static_assert(offsetof(file_record, mode_bits) == 32);
static_assert(offsetof(file_record, error) == 35);
static_assert(offsetof(file_record, read_buffer) == 40);
static_assert(offsetof(file_record, offset) == 56);
static_assert(offsetof(file_record, name) == 72);
static_assert(offsetof(file_record, read_handle) == 96);
static_assert(offsetof(file_record, write_handle) == 104);
static_assert(sizeof(file_record) == 128);

constexpr int file_table_size = 20;
constexpr int first_file_slot = 3;
constexpr int file_buffer_bytes = 4096;

enum file_mode { mode_read_text, mode_write_text, mode_append_text, mode_read_data, mode_write_data, mode_append_data };

extern "C" {
extern file_record file_table[file_table_size];

file_record *file_fopen(const word *name, long long mode);
long long file_freopen(file_record *f, long long mode);
long long file_fclose(file_record *f);
file_record *file_stdio();
file_record *file_stderr();
void file_share(file_record *f);
long long file_ferror(file_record *f);
long long fend(file_record *f);
long long fposition(file_record *f);
long long file_fseek(file_record *f, long long offset, long long how);

long long freadc(file_record *f);
long long freadi(file_record *f, long long *result);
long long freadr(file_record *f, double *result);
long long freads(file_record *f, long long *count, char *buffer);
long long freadline(file_record *f, long long maximum, char *buffer);
long long fwritec(long long c, file_record *f);
long long fwritei(long long i, file_record *f);
long long fwriter(double r, file_record *f);
long long fwrites(const char *characters, long long length, file_record *f);

file_record *sfopen(const word *name, long long mode);
long long sfreadc(file_record *f, long long *position);
long long sfreadi(file_record *f, long long *result, long long *position);
long long sfreadr(file_record *f, double *result, long long *position);
long long sfreads(file_record *f, long long *count, char *buffer, long long *position);
long long sfreadline(file_record *f, long long maximum, char *buffer, long long *position);
long long sfend(file_record *f, long long position);
long long sfposition(file_record *f, long long *position);
long long sfseek(file_record *f, long long position, long long offset, long long how);
}

// Every opened file's buffer written out; run once the program has ended.
void flush_all_files();
