// Entry layouts of code labels and the label lists of blocks.
#pragma once

#include "program/model.h"

#include <cstdint>

// Gives the label the entry layout (LABEL_HAS_ENTRY_LAYOUT); the types are
// copied.
void set_label_layout(label *l, int32_t a_count, int32_t b_count, const uint32_t *b_types);
// The layout of the current abstract stacks becomes the label's.
void set_layout_from_stacks(label *l);
