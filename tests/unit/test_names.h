#pragma once

#include <cctype>
#include <string>

// A parameterised test's name made from the ABC text of its case: gtest
// allows only letters, digits and '_', so every other run of characters
// becomes one '_' ("-" becomes "minus", so that ".n -4" and ".n 4" stay
// apart).
inline std::string test_name_from_text(const char *text)
{
	std::string name;
	bool gap = false;
	for (const char *p = text; *p != '\0'; ++p) {
		if (std::isalnum(static_cast<unsigned char>(*p))) {
			if (gap && !name.empty())
				name += '_';
			gap = false;
			name += *p;
		} else if (*p == '-') {
			if (!name.empty())
				name += '_';
			name += "minus";
			gap = false;
		} else
			gap = true;
	}
	return name.empty() ? "empty" : name;
}
