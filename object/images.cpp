// The code and data images, the section and symbol list and the relocation
// lists of the object file.
//
// Both images are chains of 4096-byte chunks.  Code is appended byte by byte
// so an instruction may run on into the next chunk; data only in whole
// little-endian words, so a data word never straddles two chunks and the
// data size is always a multiple of 4.  Offsets handed out are global image
// offsets.
#include "object/image_state.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "program/model.h"
#include "assembly/masm_writer.h"
#include "object/coff.h"
#include "object/encoder.h"
#include "driver/errors.h"
#include "driver/pools.h"

// Builds the two images and the lists around them in one shared state: emitters append at the
// write position of the current chunk, while symbols and relocations join the tail of linked lists
// in the order they are made. A label gets the image offset and the section that are current when
// it is placed, so sections, labels and bytes must be produced in output order. init_object_writer
// comes before everything else. close_images comes after the last emission and builds the chunk
// table that random access to code bytes relies on; data words and read_code_bytes walk the chunk
// chain instead and do not need it.
object_writer_state object_writer;

// The label record keeps an external symbol's index for the relocation
// writer in its 32-bit label index, whose negative values mean other things.
constexpr uint32_t MAX_EXTERNAL_SYMBOL_INDEX = INT32_MAX;
// Section numbers of a big object file are 32 bits wide, signed.
constexpr uint32_t MAX_SECTIONS = INT32_MAX;

// The data bytes are left unset; only those below the write position, later below used, hold
// output.
static image_chunk *new_image_chunk()
{
	image_chunk *chunk = static_cast<image_chunk *>(checked_malloc(sizeof(image_chunk)));
	chunk->next = nullptr;
	chunk->used = 0;
	return chunk;
}

static void start_image(byte_image &image)
{
	image.first = image.current = new_image_chunk();
	image.position = image.current->data;
	image.free = IMAGE_CHUNK_SIZE;
	image.full_size = 0;
}

// To be called only when the current chunk is full, since it records the whole chunk as used. The
// global offset does not change: with one full chunk it is 0 + 4096 - 0, and after the switch 4096
// + 4096 - 4096.
static void next_image_chunk(byte_image &image)
{
	image_chunk *chunk = new_image_chunk();
	image.current->used = IMAGE_CHUNK_SIZE;
	image.current->next = chunk;
	image.current = chunk;
	image.position = chunk->data;
	image.free = IMAGE_CHUNK_SIZE;
	image.full_size += IMAGE_CHUNK_SIZE;
}

void init_object_writer(std::FILE *object_file)
{
	// The stream keeps using this buffer after the function returns, so it must be static. All
	// object files share it, so one stream must be closed before the next is set up. setvbuf has
	// to precede any other operation on the stream.
	static char file_buffer[8192];
	std::setvbuf(object_file, file_buffer, _IOFBF, sizeof file_buffer);
	object_writer = object_writer_state{};
	object_writer.file = object_file;
	// A COFF string table begins with its own 4-byte size, so the first name lies at offset 4 and
	// 0 is free to mean "no string".
	object_writer.next_string_offset = 4;
	start_image(object_writer.code);
	start_image(object_writer.data);
	// The encoder remembers masks placed in the previous data image, which has just been dropped.
	reset_encoder_state();
}

// Symbols

static void check_section_count()
{
	// Runs after each increment of either counter, so the sum is caught just above the limit and
	// cannot wrap around.
	if (object_writer.code_section_count + object_writer.data_section_count > MAX_SECTIONS)
		fatal_error("Too many sections for the object file (more than %d)", int(MAX_SECTIONS));
}

object_symbol *new_object_symbol(object_symbol_kind kind)
{
	object_symbol *symbol = persistent_new<object_symbol>();
	std::memset(symbol, 0, sizeof *symbol);
	symbol->kind = kind;
	symbol->symbol_index = object_writer.symbol_count;
	// Section symbols are followed by an auxiliary entry and so take two indices: if a data
	// section gets index 6, the next symbol gets 8. The index is therefore not the position in the
	// list.
	object_writer.symbol_count += kind <= SYMBOL_DATA_SECTION ? 2 : 1;
	if (object_writer.last_symbol == nullptr)
		object_writer.first_symbol = symbol;
	else
		object_writer.last_symbol->next = symbol;
	object_writer.last_symbol = symbol;
	return symbol;
}

uint32_t allocate_symbol_name(const char *name)
{
	std::size_t length = std::strlen(name);
	// Names of up to 7 characters stay in the symbol entry. Longer ones take their length plus a
	// zero byte in the string table: if the first two have 8 characters each, they get offsets 4
	// and 13.
	if (length <= 7)
		return 0;
	uint32_t offset = object_writer.next_string_offset;
	// Compares against the room left, because adding first could wrap around in 32 bits.
	if (length + 1 > UINT32_MAX - offset)
		fatal_error("String table of the object file too large");
	object_writer.next_string_offset = offset + uint32_t(length + 1);
	return offset;
}

object_symbol *new_label_symbol(object_symbol_kind kind, label *l)
{
	if (l->name == nullptr)
		internal_error("new_label_symbol");
	object_symbol *symbol = new_object_symbol(kind);
	symbol->l = l;
	symbol->string_offset = allocate_symbol_name(l->name);
	return symbol;
}

void add_external_label_symbol(label *l)
{
	object_symbol *symbol = new_label_symbol(SYMBOL_EXTERNAL_LABEL, l);
	if (symbol->symbol_index > MAX_EXTERNAL_SYMBOL_INDEX)
		fatal_error("Too many symbols in the object file: an external label needs a symbol index "
		            "up to %d",
		            int(MAX_EXTERNAL_SYMBOL_INDEX));
	// From here on a non-negative label index marks a label that has an external symbol.
	l->label_index = int32_t(symbol->symbol_index);
}

label *external_runtime_label(const char *name)
{
	label *l = enter_label(name, LABEL_IMPORTED);
	// Adding the symbol changes the label index, so a second request for the same name fails this
	// test and reuses the symbol. A label defined in this program needs none.
	if ((l->flags & LABEL_DEFINED) == 0 && l->label_index == LABEL_NOT_PLACED)
		add_external_label_symbol(l);
	return l;
}

// Data image

void start_data_section()
{
	if (masm_data_twin)
		w_as_start_data_section();
	object_section *section = new_object_symbol(SYMBOL_DATA_SECTION);
	section->start = image_offset(object_writer.data);
	section->alignment = 2;
	// Data and code sections are numbered separately, each from 0.
	section->section_number = object_writer.data_section_count++;
	check_section_count();
	object_writer.current_data_section = section;
}

static void need_data_section()
{
	if (object_writer.current_data_section == nullptr)
		start_data_section();
}

bool have_data_section()
{
	return object_writer.current_data_section != nullptr;
}

uint32_t data_offset()
{
	return image_offset(object_writer.data);
}

uint32_t data_image_size()
{
	return image_offset(object_writer.data);
}

void place_data_label(label *l)
{
	if (masm_data_twin)
		w_as_define_data_label(l);
	need_data_section();
	object_section *section = object_writer.current_data_section;
	l->section = section;
	l->offset = image_offset(object_writer.data);
	l->label_index = LABEL_IN_DATA;
	if (l->flags & LABEL_EXPORTED) {
		object_symbol *symbol = new_label_symbol(SYMBOL_GLOBAL_DATA_LABEL, l);
		symbol->section_number = section->section_number;
		symbol->start = section->start;
		// An exported label refers to its own symbol in place of the section. The symbol carries
		// the section's number and start, so code reading these through the label finds the same
		// values either way.
		l->section = symbol;
	}
}

// The emitters below print their assembly twin once, then append through
// append_data_word, which prints nothing.
static void append_data_word(uint32_t value)
{
	need_data_section();
	byte_image &image = object_writer.data;
	// Data grows by 4 bytes at a time and the chunk size is a multiple of 4, so the free count is
	// either 0 or enough for a whole word.
	if (image.free == 0)
		next_image_chunk(image);
	uint8_t *p = image.position;
	p[0] = uint8_t(value);
	p[1] = uint8_t(value >> 8);
	p[2] = uint8_t(value >> 16);
	p[3] = uint8_t(value >> 24);
	image.position = p + 4;
	image.free -= 4;
}

void emit_data_word(uint32_t value)
{
	if (masm_data_twin)
		w_as_data_word(value);
	append_data_word(value);
}

static void append_data_quad(uint64_t value)
{
	append_data_word(uint32_t(value));
	append_data_word(uint32_t(value >> 32));
}

void emit_data_quad(uint64_t value)
{
	if (masm_data_twin)
		w_as_data_quad(value);
	append_data_quad(value);
}

void emit_data_halfword_pair(uint16_t a, uint16_t b)
{
	if (masm_data_twin)
		w_as_data_halfword_pair(a, b);
	// The first halfword takes the low half and so comes first in memory: 0x1234 and 0x5678 give
	// the word 0x56781234.
	append_data_word(uint32_t(b) << 16 | a);
}

static void add_data_relocation(label *l, uint32_t offset)
{
	data_relocation *relocation = persistent_new<data_relocation>();
	relocation->next = nullptr;
	relocation->offset = offset;
	relocation->target = l;
	if (object_writer.last_data_relocation == nullptr)
		object_writer.first_data_relocation = relocation;
	else
		object_writer.last_data_relocation->next = relocation;
	object_writer.last_data_relocation = relocation;
	++object_writer.data_relocation_count;
}

static void append_data_label_word(label *l, int32_t addend)
{
	append_data_word(uint32_t(addend));
	// The addend is stored in the word itself, and the relocation points back at that word, 4
	// bytes before the new end of the image.
	add_data_relocation(l, image_offset(object_writer.data) - 4);
}

void emit_data_label_word(label *l, int32_t addend)
{
	if (masm_data_twin)
		w_as_data_label_word(l, addend);
	append_data_label_word(l, addend);
}

void emit_data_descriptor_quad(label *l)
{
	if (masm_data_twin)
		w_as_data_descriptor_quad(l);
	// Only the low word is relocated; the zero word above it extends the 32-bit address to a quad.
	append_data_label_word(l, 2);
	append_data_word(0);
}

// Packs bytes little-endian into words of word_size bytes, the last one
// zero-filled.
static void emit_packed_bytes(const char *bytes, int length, int word_size)
{
	for (int i = 0; i < length; i += word_size) {
		// With 4-byte words "abcde" becomes 0x64636261 and 0x00000065. The cast to uint8_t keeps
		// characters from 0x80 up from sign-extending over the bytes above them. Length 0 emits
		// nothing.
		uint64_t word = 0;
		for (int j = 0; j < word_size && i + j < length; ++j)
			word |= uint64_t(uint8_t(bytes[i + j])) << (8 * j);
		if (word_size == 8)
			append_data_quad(word);
		else
			append_data_word(uint32_t(word));
	}
}

void emit_data_string(const char *bytes, int length)
{
	if (masm_data_twin)
		w_as_data_string(bytes, length);
	// A length that is not a multiple of 4 gets its final zero from the fill of the last word: 5
	// bytes take two words, three bytes of them zero. A length of 4 fills its word completely, and
	// length 0 emits no word, so both need the extra one.
	emit_packed_bytes(bytes, length, 4);
	// The text must always end in a zero byte.
	if (length % 4 == 0)
		append_data_word(0);
}

void emit_data_counted_string(const char *bytes, int length)
{
	if (masm_data_twin)
		w_as_data_counted_string(bytes, length);
	// The count makes a terminator unnecessary, so a text of 4 bytes takes just two words, and an
	// empty one only the count.
	append_data_word(uint32_t(length));
	emit_packed_bytes(bytes, length, 4);
}

void emit_data_quad_counted_string(const char *bytes, int length)
{
	if (masm_data_twin)
		w_as_data_quad_counted_string(bytes, length);
	append_data_quad(uint64_t(int64_t(length)));
	emit_packed_bytes(bytes, length, 8);
}

void emit_labelled_counted_string(const char *bytes, int length, label *l)
{
	// The label names the length word, not the first character.
	place_data_label(l);
	emit_data_counted_string(bytes, length);
}

// Code image

void emit_code_byte(uint8_t byte)
{
	byte_image &image = object_writer.code;
	// A new chunk is started only when a byte needs it, so code ending exactly on a chunk boundary
	// leaves no empty chunk behind.
	if (image.free == 0)
		next_image_chunk(image);
	*image.position++ = byte;
	--image.free;
}

void emit_code_word32(uint32_t word)
{
	emit_code_byte(uint8_t(word));
	emit_code_byte(uint8_t(word >> 8));
	emit_code_byte(uint8_t(word >> 16));
	emit_code_byte(uint8_t(word >> 24));
}

uint32_t code_offset()
{
	return image_offset(object_writer.code);
}

static code_relocation *append_code_relocation(code_relocation_kind kind, uint32_t offset)
{
	code_relocation *relocation = persistent_new<code_relocation>();
	relocation->next = nullptr;
	relocation->offset = offset;
	relocation->target = nullptr;
	relocation->section = object_writer.current_code_section;
	relocation->kind = kind;
	if (object_writer.last_code_relocation == nullptr)
		object_writer.first_code_relocation = relocation;
	else
		object_writer.last_code_relocation->next = relocation;
	object_writer.last_code_relocation = relocation;
	return relocation;
}

// To be called right after the bytes of the field are emitted, because the offset is found by
// counting back from the write position. A jump with a one-byte opcode at offset 100 ends at 105,
// and its relocation gets 101, the start of the 4-byte displacement.
void add_code_relocation(code_relocation_kind kind, label *target)
{
	uint32_t offset = code_offset();
	switch (kind) {
	// This jump has a one-byte displacement.
	case RELOCATION_PARITY_JUMP:
		offset -= 1;
		break;
	// Alignment carries padding counts instead of a target and has its own routine,
	// add_alignment_relocation.
	case RELOCATION_ALIGNMENT:
		internal_error("add_code_relocation");
	// No field has been emitted for it; the entry marks the position itself.
	case RELOCATION_FALL_THROUGH:
		break;
	default:
		offset -= 4;
		break;
	}
	code_relocation *relocation = append_code_relocation(kind, offset);
	relocation->target = target;
	// Other kinds do not count here, so the count is not the length of the list.
	if (kind == RELOCATION_ABSOLUTE_ADDRESS || kind == RELOCATION_RELATIVE_DATA)
		++object_writer.code_relocation_count;
}

void add_alignment_relocation(uint16_t padding)
{
	code_relocation *relocation = append_code_relocation(RELOCATION_ALIGNMENT, code_offset());
	relocation->alignment.emitted_padding = padding;
	relocation->alignment.current_padding = padding;
}

void start_code_section()
{
	// Code sections are not opened on demand as data sections are. Labels and relocations take
	// whatever section is current, so this must run before the code they belong to.
	object_section *section = new_object_symbol(SYMBOL_CODE_SECTION);
	section->start = code_offset();
	section->section_number = object_writer.code_section_count++;
	check_section_count();
	object_writer.current_code_section = section;
}

void place_code_labels(basic_block *block)
{
	uint32_t offset = code_offset();
	for (label_list *cell = block->labels; cell != nullptr; cell = cell->next) {
		label *l = cell->l;
		// Exported code labels keep the section here, unlike exported data labels, which are
		// switched to their symbol.
		l->section = object_writer.current_code_section;
		l->offset = offset;
		l->label_index = LABEL_IN_CODE;
		if (l->flags & LABEL_EXPORTED)
			new_label_symbol(SYMBOL_GLOBAL_CODE_LABEL, l);
	}
}

// Access to the closed images

void close_images()
{
	// Earlier chunks had their used count set when they filled up; only the last chunk of each
	// image is still open.
	for (byte_image *image : {&object_writer.code, &object_writer.data})
		image->current->used = IMAGE_CHUNK_SIZE - image->free;
	uint32_t length = 0;
	for (image_chunk *c = object_writer.code.first; c != nullptr; c = c->next)
		++length;
	// The table is a snapshot: a chunk added afterwards would not be found through it.
	object_writer.code_chunk_table =
	    static_cast<image_chunk **>(checked_malloc(length * sizeof(image_chunk *)));
	object_writer.code_chunk_table_length = length;
	uint32_t i = 0;
	for (image_chunk *c = object_writer.code.first; c != nullptr; c = c->next)
		object_writer.code_chunk_table[i++] = c;
}

static uint8_t *code_byte_address(uint32_t offset)
{
	// Offset 5000 is byte 904 of chunk 1. Before close_images the table length is 0, so any access
	// ends in the internal error. The check works by chunk and does not compare with the used
	// count.
	uint32_t index = offset / IMAGE_CHUNK_SIZE;
	if (index >= object_writer.code_chunk_table_length)
		internal_error("code_byte_address");
	return &object_writer.code_chunk_table[index]->data[offset % IMAGE_CHUNK_SIZE];
}

uint8_t code_byte_at(uint32_t offset)
{
	return *code_byte_address(offset);
}

void set_code_byte_at(uint32_t offset, uint8_t byte)
{
	*code_byte_address(offset) = byte;
}

// The 4 bytes of a field may straddle two chunks.
uint32_t code_word32_at(uint32_t offset)
{
	// At offset 4094 the two low bytes come from the end of chunk 0 and the two high ones from the
	// start of chunk 1.
	uint32_t word = 0;
	for (int i = 0; i < 4; ++i)
		word |= uint32_t(code_byte_at(offset + i)) << (8 * i);
	return word;
}

void set_code_word32_at(uint32_t offset, uint32_t word)
{
	for (int i = 0; i < 4; ++i)
		set_code_byte_at(offset + i, uint8_t(word >> (8 * i)));
}

static uint8_t *data_word_address(uint32_t offset)
{
	image_chunk *chunk = object_writer.data.first;
	uint32_t start = 0;
	// Stops at the chunk with start <= offset < start + 4096: offset 8200 leads to the third
	// chunk, start 8192, byte 8. Each call walks from the first chunk, so the cost grows with the
	// offset.
	while (chunk != nullptr && offset >= start + IMAGE_CHUNK_SIZE) {
		chunk = chunk->next;
		start += IMAGE_CHUNK_SIZE;
	}
	// A multiple of 4 guarantees that all 4 bytes lie in this chunk, which lets callers use p[0]
	// to p[3] directly.
	if (chunk == nullptr || (offset & 3) != 0)
		internal_error("data_word_address");
	return &chunk->data[offset - start];
}

uint32_t data_word_at(uint32_t offset)
{
	uint8_t *p = data_word_address(offset);
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void set_data_word_at(uint32_t offset, uint32_t word)
{
	uint8_t *p = data_word_address(offset);
	p[0] = uint8_t(word);
	p[1] = uint8_t(word >> 8);
	p[2] = uint8_t(word >> 16);
	p[3] = uint8_t(word >> 24);
}

void read_code_bytes(uint32_t offset, uint8_t *bytes, uint32_t count)
{
	image_chunk *chunk = object_writer.code.first;
	uint32_t start = 0;
	for (uint32_t i = 0; i < count; ++i) {
		uint32_t at = offset + i;
		// The chunk and its start carry over from byte to byte, so the chain is walked once per
		// call even when the range crosses chunks.
		while (chunk != nullptr && at >= start + IMAGE_CHUNK_SIZE) {
			chunk = chunk->next;
			start += IMAGE_CHUNK_SIZE;
		}
		if (chunk == nullptr)
			internal_error("read_code_bytes");
		bytes[i] = chunk->data[at - start];
	}
}
