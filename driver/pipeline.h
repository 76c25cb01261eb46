// The whole run of torvel in one place: driver/pipeline.cpp calls the
// passes of every layer in the order of a run.
#pragma once

// Lays out code and data, shortens branches, resolves labels, writes COFF.
void write_object_file();
