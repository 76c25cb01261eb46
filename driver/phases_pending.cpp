// Phases whose subsystems are not built yet.  Initialisations have nothing
// to set up until their subsystem exists; phases that produce output end the
// run instead of pretending to work.
#include "driver/phases.h"

#include "driver/errors.h"

void init_translation() {}
void reset_stack_model() {}
void init_register_sets() {}
void init_assembly_writer(std::FILE *) {}
void optimise_branches() {}
void print_listing()
{
	internal_error("print_listing");
}
void write_assembly_file()
{
	internal_error("write_assembly_file");
}
