// The parts of abc2exe's link that only a shared library needs.
#pragma once
#include <string>
#include <vector>

// A copy of each of torvel's object files without its "fall through"
// records (relocations of type IMAGE_REL_AMD64_ABSOLUTE, which order
// sections but change no byte): GNU ld builds a base-relocation table for
// every DLL and refuses such records in it.  The copies are named prefix
// + ".N.o" (N = 0, 1, ...); on failure the message says why and the result
// is empty.
std::vector<std::string> copy_objects_without_fall_through(const std::vector<std::string> &objects,
                                                           const std::string &prefix, std::string &message);

// A module-definition file beside the output that exports the C name of
// every centry directive of the ABC files (an indented line "centry c_name
// label type"), so that the library exports those entries and nothing else.
// Empty on failure.
std::string write_export_list(const std::vector<std::string> &abc_files, const std::string &output);
