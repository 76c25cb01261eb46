// The run of torvel, in order.  The passes live with their layers; this file
// only sequences them, so that the whole run reads from top to bottom here.
#include "driver/pipeline.h"

#include "object/image_state.h"
#include "object/images.h"

// ---- writing the object ----

constexpr int MAX_SHORTENING_ROUNDS = 3;

void write_object_file()
{
	add_external_label_symbols();
	assemble_code();
	if (code_offset() & 1)
		emit_code_byte(0x90);
	close_images();
	for (int rounds = 0; rounds < MAX_SHORTENING_ROUNDS && search_short_branches(); ++rounds)
		adjust_label_offsets();
	relocate_short_branches_and_move_code();
	relocate_code();
	relocate_data();
	write_coff_file();
}
