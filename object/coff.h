// Records of the COFF object file (PE/COFF, AMD64), byte for byte.  Every
// field is a byte array filled little-endian by put_le, so the records have
// no padding and no host byte order.
#pragma once

#include <cstdint>

template <int N> void put_le(uint8_t (&field)[N], uint64_t value)
{
	for (int i = 0; i < N; ++i)
		field[i] = uint8_t(value >> (8 * i));
}

struct coff_file_header {
	uint8_t machine[2];                 // 0x8664: AMD64
	uint8_t number_of_sections[2];
	uint8_t time_date_stamp[4];         // 0: the output depends on the input only
	uint8_t pointer_to_symbol_table[4];
	uint8_t number_of_symbols[4];       // auxiliary entries included
	uint8_t size_of_optional_header[2]; // 0: an object file
	uint8_t characteristics[2];
};
static_assert(sizeof(coff_file_header) == 20);

struct coff_section_header {
	uint8_t name[8];                    // ".text" or ".data", zero-filled
	uint8_t virtual_size[4];
	uint8_t virtual_address[4];
	uint8_t size_of_raw_data[4];
	uint8_t pointer_to_raw_data[4];
	uint8_t pointer_to_relocations[4];
	uint8_t pointer_to_line_numbers[4];
	uint8_t number_of_relocations[2];
	uint8_t number_of_line_numbers[2];
	uint8_t characteristics[4];
};
static_assert(sizeof(coff_section_header) == 40);

struct coff_relocation {
	uint8_t virtual_address[4];         // offset in its section
	uint8_t symbol_table_index[4];
	uint8_t type[2];
};
static_assert(sizeof(coff_relocation) == 10);

struct coff_symbol {
	// Up to 8 characters, zero-filled; or 4 zero bytes and the offset of the
	// name in the string table.
	uint8_t name[8];
	uint8_t value[4];
	uint8_t section_number[2];          // 1-based; 0: undefined (external)
	uint8_t type[2];
	uint8_t storage_class;
	uint8_t number_of_aux_symbols;
};
static_assert(sizeof(coff_symbol) == 18);

// The auxiliary entry after a section symbol.
struct coff_section_aux {
	uint8_t length[4];                  // section size
	uint8_t number_of_relocations[2];
	uint8_t unused[12];
};
static_assert(sizeof(coff_section_aux) == 18);

enum : uint16_t {
	COFF_MACHINE_AMD64 = 0x8664,
	// IMAGE_FILE_LINE_NUMS_STRIPPED (0x0004) | IMAGE_FILE_32BIT_MACHINE (0x0100)
	COFF_FILE_CHARACTERISTICS = 0x0104,
};

enum : uint32_t {
	// IMAGE_SCN_CNT_CODE (0x20) | IMAGE_SCN_ALIGN_4BYTES (0x00300000)
	COFF_CODE_SECTION_CHARACTERISTICS = 0x00300020,
	// IMAGE_SCN_CNT_INITIALIZED_DATA; the alignment 2^k is coded as (k + 1) << 20
	COFF_DATA_SECTION_CONTENTS = 0x40,
	COFF_SECTION_ALIGNMENT_UNIT = 0x00100000,
};

enum : uint16_t {
	COFF_RELOCATION_ABSOLUTE = 0,       // IMAGE_REL_AMD64_ABSOLUTE: ignored by linkers
	COFF_RELOCATION_ADDR32 = 2,         // IMAGE_REL_AMD64_ADDR32
	COFF_RELOCATION_REL32 = 4,          // IMAGE_REL_AMD64_REL32
};

enum : uint8_t {
	COFF_CLASS_EXTERNAL = 2,
	COFF_CLASS_STATIC = 3,
};

// The section number of a symbol in a plain object file is a signed 16-bit
// field (its negative values have special meanings, and GNU ld reads a
// number above 32767 as one of them): a file with more sections is written
// as a big object file, whose symbols carry 32-bit section numbers.
constexpr uint32_t COFF_MAX_SECTIONS = 0x7FFF;
// A section with more relocations sets IMAGE_SCN_LNK_NRELOC_OVFL, puts
// 0xFFFF in its 16-bit count and writes an extra first relocation whose
// virtual address is the number of relocation entries, itself included.
constexpr uint32_t COFF_MAX_RELOCATIONS_PER_SECTION = 0xFFFF;
constexpr uint32_t COFF_SECTION_RELOCATIONS_OVERFLOW = 0x01000000;

// The header of a big object file (ANON_OBJECT_HEADER_BIGOBJ): it starts
// with an unknown machine and 0xFFFF, so that old readers refuse it, and
// names its kind by a class identifier.
struct coff_bigobj_header {
	uint8_t signature_1[2];             // 0 (IMAGE_FILE_MACHINE_UNKNOWN)
	uint8_t signature_2[2];             // 0xFFFF
	uint8_t version[2];                 // 2
	uint8_t machine[2];
	uint8_t time_date_stamp[4];
	uint8_t class_id[16];
	uint8_t size_of_data[4];
	uint8_t flags[4];
	uint8_t meta_data_size[4];
	uint8_t meta_data_offset[4];
	uint8_t number_of_sections[4];
	uint8_t pointer_to_symbol_table[4];
	uint8_t number_of_symbols[4];
};
static_assert(sizeof(coff_bigobj_header) == 56);

constexpr uint8_t COFF_BIGOBJ_CLASS_ID[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                              0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};

// A symbol of a big object file: a 32-bit section number.  Its auxiliary
// entries are 20 bytes too, the 18 of a plain file and two zero bytes.
struct coff_bigobj_symbol {
	uint8_t name[8];
	uint8_t value[4];
	uint8_t section_number[4];
	uint8_t type[2];
	uint8_t storage_class;
	uint8_t number_of_aux_symbols;
};
static_assert(sizeof(coff_bigobj_symbol) == 20);
