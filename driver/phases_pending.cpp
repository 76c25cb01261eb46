// Phases whose subsystems are not built yet.  Initialisations have nothing
// to set up until their subsystem exists; phases that produce output end the
// run instead of pretending to work.
#include "driver/phases.h"

#include "driver/errors.h"

