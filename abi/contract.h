// C++ view of the constants of abi/layout.def, for torvel and the run-time
// alike: a header of constants, so that neither deliverable links against
// the other.  Thread-block offsets are tb_ + the field name, as in the
// run-time's assembly.
#pragma once

#include <cstdint>

#define CONSTANT(name, value) constexpr long long name = value;
#define THREAD_FIELD(name, offset) constexpr int32_t tb_##name = offset;
#define LINK_SETTING(name, value) constexpr auto name = value;
#include "abi/layout.def"
