// Run-time labels that the translation names, each entered (imported) on
// first use and kept for the rest of the run.
#pragma once

struct label;

// The run-time label of the given name, entered with LABEL_IMPORTED the
// first time; slot is the caller's cache.
label *runtime_label(label **slot, const char *name);
