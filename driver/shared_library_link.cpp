#include "driver/shared_library_link.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

// COFF layout: a 20-byte file header (section count at 2, optional header
// size at 16), then 40-byte section headers (relocation pointer at 24,
// relocation count at 32, characteristics at 36), relocation records of
// 10 bytes (type at 8).
constexpr std::size_t file_header_bytes = 20, section_header_bytes = 40, relocation_bytes = 10;
constexpr std::uint32_t relocation_overflow = 0x01000000;   // IMAGE_SCN_LNK_NRELOC_OVFL

std::uint32_t read_le(const std::string &d, std::size_t at, int bytes)
{
	std::uint32_t v = 0;
	for (int i = bytes - 1; i >= 0; --i)
		v = v << 8 | static_cast<unsigned char>(d[at + i]);
	return v;
}

void write_le(std::string &d, std::size_t at, int bytes, std::uint32_t v)
{
	for (int i = 0; i < bytes; ++i, v >>= 8)
		d[at + i] = static_cast<char>(v & 0xff);
}

// Moves the records to keep to the front of each section's list and lowers
// its count; the freed bytes stay as they are, unreferenced.
bool drop_fall_through_records(std::string &d)
{
	if (d.size() < file_header_bytes)
		return false;
	std::size_t sections = read_le(d, 2, 2);
	std::size_t first = file_header_bytes + read_le(d, 16, 2);
	if (first + sections * section_header_bytes > d.size())
		return false;
	for (std::size_t s = 0; s < sections; ++s) {
		std::size_t h = first + s * section_header_bytes;
		std::size_t at = read_le(d, h + 24, 4);
		std::size_t count = read_le(d, h + 32, 2);
		bool overflow = (read_le(d, h + 36, 4) & relocation_overflow) && count == 0xffff;
		std::size_t from = 0;
		if (overflow) {
			// the first record holds the count, itself included
			if (at + relocation_bytes > d.size())
				return false;
			count = read_le(d, at, 4);
			from = 1;
		}
		if (count == 0)
			continue;
		if (at + count * relocation_bytes > d.size())
			return false;
		std::size_t kept = from;
		for (std::size_t r = from; r < count; ++r) {
			std::size_t record = at + r * relocation_bytes;
			if (read_le(d, record + 8, 2) == 0)
				continue;
			d.replace(at + kept * relocation_bytes, relocation_bytes, d, record, relocation_bytes);
			++kept;
		}
		if (overflow)
			write_le(d, at, 4, static_cast<std::uint32_t>(kept));
		else
			write_le(d, h + 32, 2, static_cast<std::uint32_t>(kept));
	}
	return true;
}

} // namespace

std::vector<std::string> copy_objects_without_fall_through(const std::vector<std::string> &objects,
                                                           const std::string &prefix, std::string &message)
{
	std::vector<std::string> copies;
	for (const std::string &object : objects) {
		std::ifstream in(object, std::ios::binary);
		std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		if (!in.good() && !in.eof()) {
			message = "cannot read " + object;
			return {};
		}
		if (!drop_fall_through_records(data)) {
			message = "not an object file: " + object;
			return {};
		}
		std::string copy = prefix + "." + std::to_string(copies.size()) + ".o";
		std::ofstream out(copy, std::ios::binary);
		if (!out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
			message = "cannot write " + copy;
			return {};
		}
		copies.push_back(copy);
	}
	return copies;
}

std::string write_export_list(const std::vector<std::string> &abc_files, const std::string &output)
{
	std::string definitions = output + ".def";
	std::ofstream out(definitions);
	// The library is linked under a temporary name and renamed at success;
	// the name that programs linked with the import library load is this one.
	std::size_t slash = output.rfind('/');
	out << "LIBRARY \"" << output.substr(slash == std::string::npos ? 0 : slash + 1) << "\"\n";
	out << "EXPORTS\n";
	for (const std::string &abc : abc_files) {
		std::ifstream in(abc);
		std::string line;
		while (std::getline(in, line)) {
			std::size_t i = line.find_first_not_of(" \t");
			if (i == 0 || i == std::string::npos || line.compare(i, 6, "centry") != 0)
				continue;
			i += 6;
			std::size_t name = line.find_first_not_of(" \t", i);
			if (name == i || name == std::string::npos)
				continue;
			std::size_t end = line.find_first_of(" \t\r", name);
			out << "\t" << line.substr(name, end == std::string::npos ? std::string::npos : end - name) << "\n";
		}
	}
	if (!out.flush())
		return "";
	return definitions;
}
