// The listing of option -l: every block with its entry registers, labels
// and instructions, then the imported and exported labels.
#include "abc/translation/blocks.h"
#include "abc/translation/labels.h"
#include "driver/phases.h"
#include "graph/instructions.h"
#include "graph/listing.h"

#include <cstdio>

static void print_block(const basic_block *b)
{
	std::printf("%d %d %d\n", b->heap_words, b->a_entry_registers, b->b_entry_registers);
	for (const label_list *cell = b->labels; cell != nullptr; cell = cell->next) {
		// A record made by .newlocallabel keeps its name but is listed by
		// number, as its uses are, so that the two records stay apart.
		if (cell->l->label_number != 0)
			std::printf("L%d\n", cell->l->label_number);
		else
			std::printf("%s:\n", cell->l->name);
	}
	for (const instruction *i = b->first_instruction; i != nullptr; i = i->next) {
		fprint_instruction(stdout, i);
		std::putchar('\n');
		if (i == b->last_instruction)
			break;
	}
	std::putchar('\n');
}

void print_listing()
{
	for (const basic_block *b = first_block; b != nullptr; b = b->next)
		print_block(b);
	print_imports_and_exports();
}
