// Output files that never replace an input and never leave half a file.
//
// Every output is written under a temporary name beside its final name and
// renamed to it only when the run has succeeded, so a failed run leaves the
// previous file (if any) as it was and no new file under the output's name.
// Used by torvel and abc2exe alike, so it reports nothing itself.
#pragma once

#include <cstdio>
#include <string>

// Whether two names reach the same file: the same device and inode when both
// exist, else the same path once the directory part is resolved.
bool same_file(const std::string &a, const std::string &b);

// The temporary name beside final_name that this process writes it under.
std::string temporary_name(const std::string &final_name);
// Whether final_name names something other than a regular file (a device
// such as /dev/null, a pipe), which is written directly: renaming a file
// onto it would replace it.
bool written_in_place(const std::string &final_name);

// Records final_name as an output of the run and opens its temporary file
// for writing in mode ("wb" or "w"), or final_name itself when it is written
// in place; null when it cannot be created.
std::FILE *open_output_file(const std::string &final_name, const char *mode);
// Records an output whose temporary file another program writes.
void add_output_file(const std::string &final_name);
// Renames every recorded output to its final name, in the order recorded;
// false at the first rename that fails, whose final name goes to
// *failed_name.  The outputs that were not renamed stay recorded.
bool commit_output_files(std::string *failed_name);
// Removes the temporary files of the outputs not committed.
void discard_output_files();
