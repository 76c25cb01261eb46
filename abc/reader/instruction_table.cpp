// The instruction and directive table: entries, the additive hash and the
// coalesced chains over 500 cells.
#include "abc/reader/instruction_table.h"

#include "abc/reader/instruction_list.h"
#include "abc/reader/reader.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"

#include <cstring>

instruction_hash_cell *instruction_hash_table;

// Directives and instructions that read their operands and leave no trace.
[[maybe_unused]] static void ignore_no_operands() {}
[[maybe_unused]] static void ignore_natural(uint32_t n) {}
[[maybe_unused]] static void ignore_three_naturals(uint32_t n1, uint32_t n2, uint32_t n3) {}
[[maybe_unused]] static void ignore_label(const char *label) {}
[[maybe_unused]] static void ignore_string(const char *string, int length) {}

// The front end still writes these, but no generated program may use them.
[[maybe_unused]] static void reject_in()
{
	fatal_error("ABC instruction 'in' not implemented");
}

[[maybe_unused]] static void reject_out()
{
	fatal_error("ABC instruction 'out' not implemented");
}

[[maybe_unused]] static void reject_add_args(uint32_t n1, uint32_t n2, uint32_t n3)
{
	fatal_error("ABC instruction 'add_args' not implemented");
}

#define INSTRUCTION(name, pattern, routine) +1
constexpr int instruction_list_length = 0 INSTRUCTION_LIST;
#undef INSTRUCTION
#define INSTRUCTION(name, pattern, routine) +(name[0] == '.' ? 1 : 0)
constexpr int directive_list_length = 0 INSTRUCTION_LIST;
#undef INSTRUCTION
static_assert(instruction_list_length == 300 && directive_list_length == 36);

int instruction_hash(const char *name)
{
	int sum = 0;
	for (const char *p = name; *p != '\0'; ++p)
		sum += static_cast<signed char>(*p);
	int h = sum % INSTRUCTION_TABLE_SIZE;
	return h < 0 ? h + INSTRUCTION_TABLE_SIZE : h;
}

void enter_instruction(const char *name, operand_pattern pattern, translation_routine routine)
{
	instruction_entry *entry = static_cast<instruction_entry *>(checked_malloc(sizeof(instruction_entry)));
	entry->name = name;
	entry->pattern = pattern;
	entry->routine = routine;

	instruction_hash_cell *cell = &instruction_hash_table[instruction_hash(name)];
	if (cell->entry == nullptr) {
		cell->entry = entry;
		return;
	}
	while (cell->next != nullptr)
		cell = cell->next;
	int free_index = 0;
	while (free_index < INSTRUCTION_TABLE_SIZE && instruction_hash_table[free_index].entry != nullptr)
		++free_index;
	if (free_index == INSTRUCTION_TABLE_SIZE)
		fatal_error("Not enough entries in instruction hash table");
	cell->next = &instruction_hash_table[free_index];
	cell->next->entry = entry;
}

const instruction_entry *lookup_instruction(const char *name)
{
	for (const instruction_hash_cell *cell = &instruction_hash_table[instruction_hash(name)];
	     cell != nullptr && cell->entry != nullptr; cell = cell->next)
		if (std::strcmp(cell->entry->name, name) == 0)
			return cell->entry;
	return nullptr;
}

// A translation routine is entered through the type of its pattern, so a
// routine whose parameters do not match its pattern does not compile.  The
// reader-only build links no translation and enters none.
#ifdef TORVEL_READER_ONLY
#define TRANSLATION_ROUTINE(pattern, routine) nullptr
#else
#define TRANSLATION_ROUTINE(pattern, routine) \
	reinterpret_cast<translation_routine>(static_cast<routine_##pattern>(routine))
#endif

void build_instruction_table()
{
	static bool built = false;
	if (built)
		return;
	built = true;

	build_identifier_chars();
	std::size_t table_size = sizeof(instruction_hash_cell) * INSTRUCTION_TABLE_SIZE;
	instruction_hash_table = static_cast<instruction_hash_cell *>(checked_malloc(table_size));
	std::memset(instruction_hash_table, 0, table_size);

#define INSTRUCTION(name, pattern, routine) enter_instruction(name, pattern_##pattern, TRANSLATION_ROUTINE(pattern, routine));
	INSTRUCTION_LIST
#undef INSTRUCTION
}
