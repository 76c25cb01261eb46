// Basic block records (program/model.h) and their making.
#pragma once

#include "program/model.h"

basic_block *new_basic_block();
