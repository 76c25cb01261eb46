// Phases whose subsystems are not built yet.  Initialisations have nothing
// to set up until their subsystem exists; phases that produce output end the
// run instead of pretending to work.
#include "driver/phases.h"

#include "driver/errors.h"

void init_assembly_writer(std::FILE *) {}
void optimise_branches() {}
void write_assembly_file()
{
	internal_error("write_assembly_file");
}
