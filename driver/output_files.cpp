// Temporary outputs and file identity (see output_files.h).
#include "driver/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

// Only the directory part goes through realpath, because the last component may name a file that
// does not exist yet.
static std::string resolved_path(const std::string &name)
{
	std::size_t slash = name.rfind('/');
	// The slash stays in the directory part, so "/x" gives "/" and not an empty string.
	std::string directory = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
	std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
	char *real = realpath(directory.c_str(), nullptr);
	if (real == nullptr)
		return name;
	std::string path = real;
	std::free(real);
	// A name ending in a slash or in "." means the directory itself.
	if (last.empty() || last == ".")
		return path;
	return path + "/" + last;
}

bool same_file(const std::string &a, const std::string &b)
{
	struct stat sa, sb;
	bool a_exists = stat(a.c_str(), &sa) == 0;
	bool b_exists = stat(b.c_str(), &sb) == 0;
	if (a_exists && b_exists)
		return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
	if (a_exists != b_exists)
		return false;
	return resolved_path(a) == resolved_path(b);
}

std::string temporary_name(const std::string &final_name)
{
	// In process 123, "a.o" becomes "a.o.123.tmp". Commit and discard compute this name again, so
	// they must run in the process that opened the file.
	return final_name + "." + std::to_string(long(getpid())) + ".tmp";
}

bool written_in_place(const std::string &final_name)
{
	struct stat st;
	return stat(final_name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

static std::vector<std::string> pending_outputs;

void add_output_file(const std::string &final_name)
{
	pending_outputs.push_back(final_name);
}

std::FILE *open_output_file(const std::string &final_name, const char *mode)
{
	if (written_in_place(final_name))
		return std::fopen(final_name.c_str(), mode);
	std::string temporary = temporary_name(final_name);
	std::FILE *f = std::fopen(temporary.c_str(), mode);
	// Outputs written in place return earlier and are not recorded, so commit does not rename
	// anything onto them.
	if (f != nullptr)
		add_output_file(final_name);
	return f;
}

bool commit_output_files(std::string *failed_name)
{
	while (!pending_outputs.empty()) {
		const std::string &name = pending_outputs.front();
		if (std::rename(temporary_name(name).c_str(), name.c_str()) != 0) {
			*failed_name = name;
			return false;
		}
		// The entry goes only after its rename succeeded, and after the last use of name, which
		// refers into the vector.
		pending_outputs.erase(pending_outputs.begin());
	}
	return true;
}

void discard_output_files()
{
	for (const std::string &name : pending_outputs)
		std::remove(temporary_name(name).c_str());
	pending_outputs.clear();
}
