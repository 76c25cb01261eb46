// The COFF writer (driver/pipeline.cpp leads up to it).
//
// Everything is laid out before the first byte is written: after
// relocation the images, the section and symbol list and the relocation
// lists fix the whole file, and write_coff_headers derives the section sizes,
// file positions and per-section relocation counts from them.  Then the
// parts follow in file order: headers, code, data, code relocations, data
// relocations, symbols, string table.
//
// Where the plain format's 16-bit fields overflow, the file takes the forms
// the format provides and linkers read: a section with more than 65535
// relocations flags the overflow and gives the count in an extra first
// relocation; a file with more than 65279 sections is a big object file
// (a longer header, 32-bit section numbers in 20-byte symbols).  Files that
// fit the plain fields are written as they always were.
#include "object/coff.h"

#include <cstdlib>
#include <cstring>

#include "driver/errors.h"
#include "object/image_state.h"
#include "program/model.h"

static void visit_label(label *l, void *)
{
	if (l->label_number == 0 && (l->flags & LABEL_DEFINED) == 0)
		add_external_label_symbol(l);
}

// Every named label that this file does not define becomes an external
// symbol; its symbol index goes into the label so relocations can name it.
void add_external_label_symbols()
{
	walk_label_tree(visit_label, nullptr);
}

static void write_bytes(const void *bytes, std::size_t size)
{
	// Failures of these writes show up when the driver closes the file.
	std::fwrite(bytes, 1, size, object_writer.file);
}

static uint32_t section_count()
{
	return object_writer.code_section_count + object_writer.data_section_count;
}

static bool big_object_file()
{
	return section_count() > COFF_MAX_SECTIONS;
}

static uint32_t header_size()
{
	uint32_t file_header = big_object_file() ? sizeof(coff_bigobj_header) : sizeof(coff_file_header);
	return file_header + 40 * section_count();
}

static bool relocations_overflow(const object_section *section)
{
	return section->relocation_count > COFF_MAX_RELOCATIONS_PER_SECTION;
}

// The section's relocation entries in the file, the overflow entry included.
static uint32_t relocation_entries(const object_section *section)
{
	return section->relocation_count + (relocations_overflow(section) ? 1 : 0);
}

// The 16-bit counts of the section header and of the section symbol's
// auxiliary entry.
static uint32_t relocation_count_field(const object_section *section)
{
	return relocations_overflow(section) ? COFF_MAX_RELOCATIONS_PER_SECTION : section->relocation_count;
}

// A fall-through record at the end of a code section is the section's own.
static bool inside_section(const code_relocation *r, uint32_t end)
{
	return r->offset < end || (r->kind == RELOCATION_FALL_THROUGH && r->offset == end);
}

static bool inside_section(const data_relocation *r, uint32_t end)
{
	return r->offset < end;
}

// Sizes and relocation counts of the sections of one kind; makes the
// relocation offsets relative to their sections.
template <typename Relocation>
static void close_sections(Relocation *r, object_symbol_kind kind, uint32_t image_size)
{
	object_section *previous = nullptr;
	auto close = [&](object_section *section, uint32_t end) {
		section->size = end - section->start;
		uint32_t count = 0;
		while (r != nullptr && inside_section(r, end)) {
			if (r->offset < section->start)
				internal_error("write_coff_headers");
			r->offset -= section->start;
			++count;
			r = r->next;
		}
		section->relocation_count = count;
	};
	for (object_symbol *s = object_writer.first_symbol; s != nullptr; s = s->next)
		if (s->kind == kind) {
			if (previous != nullptr)
				close(previous, s->start);
			previous = s;
		}
	if (previous != nullptr)
		close(previous, image_size);
	if (r != nullptr)
		internal_error("write_coff_headers");
}

static void write_section_header(const object_section *section, uint32_t raw_data,
                                 uint32_t relocations, uint32_t characteristics)
{
	coff_section_header h{};
	std::memcpy(h.name, section->kind == SYMBOL_CODE_SECTION ? ".text" : ".data", 5);
	put_le(h.size_of_raw_data, section->size);
	put_le(h.pointer_to_raw_data, raw_data + section->start);
	put_le(h.pointer_to_relocations, relocations);
	put_le(h.number_of_relocations, relocation_count_field(section));
	if (relocations_overflow(section))
		characteristics |= COFF_SECTION_RELOCATIONS_OVERFLOW;
	put_le(h.characteristics, characteristics);
	write_bytes(&h, sizeof h);
}

static void write_coff_headers(uint32_t code_size, uint32_t data_size)
{
	close_sections(object_writer.first_code_relocation, SYMBOL_CODE_SECTION, code_size);
	close_sections(object_writer.first_data_relocation, SYMBOL_DATA_SECTION, data_size);
	uint32_t relocation_count = 0;
	for (object_symbol *s = object_writer.first_symbol; s != nullptr; s = s->next)
		if (s->kind <= SYMBOL_DATA_SECTION)
			relocation_count += relocation_entries(s);
	uint32_t h = header_size();
	uint32_t relocations = h + code_size + data_size;
	uint32_t symbols = relocations + 10 * relocation_count;

	if (big_object_file()) {
		coff_bigobj_header file_header{};
		put_le(file_header.signature_2, 0xFFFF);
		put_le(file_header.version, 2);
		put_le(file_header.machine, COFF_MACHINE_AMD64);
		std::memcpy(file_header.class_id, COFF_BIGOBJ_CLASS_ID, sizeof file_header.class_id);
		put_le(file_header.number_of_sections, section_count());
		put_le(file_header.pointer_to_symbol_table, symbols);
		put_le(file_header.number_of_symbols, object_writer.symbol_count);
		write_bytes(&file_header, sizeof file_header);
	} else {
		coff_file_header file_header{};
		put_le(file_header.machine, COFF_MACHINE_AMD64);
		put_le(file_header.number_of_sections, section_count());
		put_le(file_header.pointer_to_symbol_table, symbols);
		put_le(file_header.number_of_symbols, object_writer.symbol_count);
		put_le(file_header.characteristics, COFF_FILE_CHARACTERISTICS);
		write_bytes(&file_header, sizeof file_header);
	}

	for (object_symbol *s = object_writer.first_symbol; s != nullptr; s = s->next)
		if (s->kind == SYMBOL_CODE_SECTION) {
			write_section_header(s, h, relocations, COFF_CODE_SECTION_CHARACTERISTICS);
			relocations += 10 * relocation_entries(s);
		}
	for (object_symbol *s = object_writer.first_symbol; s != nullptr; s = s->next)
		if (s->kind == SYMBOL_DATA_SECTION) {
			write_section_header(s, h + code_size, relocations,
			                     COFF_DATA_SECTION_CONTENTS +
			                         (s->alignment + 1u) * COFF_SECTION_ALIGNMENT_UNIT);
			relocations += 10 * relocation_entries(s);
		}
}

// Writes the chunks of an image and frees them.
static void write_image(byte_image &image)
{
	for (image_chunk *c = image.first; c != nullptr;) {
		if (std::fwrite(c->data, 1, c->used, object_writer.file) != c->used)
			fatal_error("Write error");
		image_chunk *next = c->next;
		std::free(c);
		c = next;
	}
	image.first = image.current = nullptr;
}

// The symbol a relocation names: the section of a label defined here (for a
// global data label its own symbol), else the label's external symbol.
static uint32_t relocation_symbol(const label *t, const char *routine)
{
	if (t->label_index == LABEL_IN_CODE || t->label_index == LABEL_IN_DATA)
		return t->section->symbol_index;
	// A name referenced before .newlocallabel gave it a fresh record, and not
	// defined before that, has no place and no symbol: the input is wrong.
	if (t->label_index == LABEL_NOT_PLACED && t->label_number == 0 && t->name != nullptr &&
	    (t->flags & LABEL_DEFINED) == 0)
		fatal_error("Label %s used but not defined before .newlocallabel", t->name);
	if (t->label_index < 0 || t->label_number != 0 || (t->flags & LABEL_DEFINED) != 0)
		internal_error(routine);
	return uint32_t(t->label_index);
}

static void write_relocation(uint32_t virtual_address, uint32_t symbol, uint16_t type)
{
	coff_relocation entry{};
	put_le(entry.virtual_address, virtual_address);
	put_le(entry.symbol_table_index, symbol);
	put_le(entry.type, type);
	write_bytes(&entry, sizeof entry);
}

// Before the relocations of each section of kind: the overflow entry of
// the sections that need one.  The lists hold the relocations of the
// sections of a kind one section after the other (write_coff_headers
// counted them so).
template <typename Relocation, typename Write>
static void write_relocations_by_section(Relocation *r, object_symbol_kind kind, Write write)
{
	for (object_symbol *s = object_writer.first_symbol; s != nullptr; s = s->next) {
		if (s->kind != kind)
			continue;
		if (relocations_overflow(s))
			write_relocation(relocation_entries(s), 0, COFF_RELOCATION_ABSOLUTE);
		for (uint32_t i = 0; i < s->relocation_count; ++i, r = r->next)
			write(r);
	}
}

static void write_code_relocation(code_relocation *r)
{
	uint32_t symbol = relocation_symbol(r->target, "write_code_relocations");
	switch (r->kind) {
	case RELOCATION_ABSOLUTE_ADDRESS:
		write_relocation(r->offset, symbol, COFF_RELOCATION_ADDR32);
		break;
	case RELOCATION_CALL:
	case RELOCATION_BRANCH:
	case RELOCATION_JUMP:
	case RELOCATION_RELATIVE_DATA:
		write_relocation(r->offset, symbol, COFF_RELOCATION_REL32);
		break;
	case RELOCATION_FALL_THROUGH:
		// Names the last 4 bytes of the section that falls through.
		write_relocation(r->offset - 4, symbol, COFF_RELOCATION_ABSOLUTE);
		break;
	default:
		internal_error("write_code_relocations");
	}
}

static void write_code_relocations()
{
	write_relocations_by_section(object_writer.first_code_relocation, SYMBOL_CODE_SECTION,
	                             write_code_relocation);
}

static void write_data_relocations()
{
	write_relocations_by_section(object_writer.first_data_relocation, SYMBOL_DATA_SECTION, [](data_relocation *r) {
		write_relocation(r->offset, relocation_symbol(r->target, "write_data_relocations"), COFF_RELOCATION_ADDR32);
	});
}

static void set_symbol_name(coff_symbol &entry, const object_symbol *s)
{
	const char *name = s->l->name;
	std::size_t length = std::strlen(name);
	if (length <= 7)
		std::memcpy(entry.name, name, length);
	else {
		uint8_t offset[4];
		put_le(offset, s->string_offset);
		std::memcpy(entry.name + 4, offset, 4);
	}
}

// One symbol entry; in a big object file with its 32-bit section number.
static void write_symbol(coff_symbol &entry, uint32_t section_number)
{
	if (!big_object_file()) {
		put_le(entry.section_number, section_number);
		write_bytes(&entry, sizeof entry);
		return;
	}
	coff_bigobj_symbol big{};
	std::memcpy(big.name, entry.name, sizeof big.name);
	std::memcpy(big.value, entry.value, sizeof big.value);
	put_le(big.section_number, section_number);
	std::memcpy(big.type, entry.type, sizeof big.type);
	big.storage_class = entry.storage_class;
	big.number_of_aux_symbols = entry.number_of_aux_symbols;
	write_bytes(&big, sizeof big);
}

static void write_object_labels()
{
	uint32_t code_sections = object_writer.code_section_count;
	for (object_symbol *s = object_writer.first_symbol; s != nullptr; s = s->next) {
		coff_symbol entry{};
		uint32_t section_number = 0;
		switch (s->kind) {
		case SYMBOL_CODE_SECTION:
		case SYMBOL_DATA_SECTION: {
			bool code = s->kind == SYMBOL_CODE_SECTION;
			std::memcpy(entry.name, code ? ".text" : ".data", 5);
			entry.storage_class = COFF_CLASS_STATIC;
			entry.number_of_aux_symbols = 1;
			write_symbol(entry, (code ? 0 : code_sections) + s->section_number + 1);
			coff_section_aux aux{};
			put_le(aux.length, s->size);
			put_le(aux.number_of_relocations, relocation_count_field(s));
			write_bytes(&aux, sizeof aux);
			if (big_object_file())
				write_bytes("\0\0", 2);
			continue;
		}
		case SYMBOL_EXTERNAL_LABEL:
			set_symbol_name(entry, s);
			break;
		case SYMBOL_GLOBAL_CODE_LABEL:
			set_symbol_name(entry, s);
			put_le(entry.value, uint32_t(s->l->offset - s->l->section->start));
			section_number = s->l->section->section_number + 1;
			break;
		case SYMBOL_GLOBAL_DATA_LABEL:
			set_symbol_name(entry, s);
			put_le(entry.value, uint32_t(s->l->offset - s->start));
			section_number = code_sections + s->section_number + 1;
			break;
		default:
			internal_error("write_object_labels");
		}
		entry.storage_class = COFF_CLASS_EXTERNAL;
		write_symbol(entry, section_number);
	}
}

static void write_string_table()
{
	if (object_writer.next_string_offset == 4)
		return;
	uint8_t size[4];
	put_le(size, object_writer.next_string_offset);
	write_bytes(size, 4);
	for (object_symbol *s = object_writer.first_symbol; s != nullptr; s = s->next)
		if (s->kind >= SYMBOL_EXTERNAL_LABEL && s->string_offset != 0)
			write_bytes(s->l->name, std::strlen(s->l->name) + 1);
}

void write_coff_file()
{
	uint32_t code_size = image_offset(object_writer.code);
	uint32_t data_size = image_offset(object_writer.data);
	write_coff_headers(code_size, data_size);
	write_image(object_writer.code);
	write_image(object_writer.data);
	write_code_relocations();
	write_data_relocations();
	write_object_labels();
	write_string_table();
}
