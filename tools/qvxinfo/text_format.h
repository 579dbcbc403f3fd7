// Numbers and names as qvxinfo prints them.
#pragma once

#include <string>
#include <string_view>

namespace qvxtools {

// The shortest text that reads back as the same double (std::to_chars);
// "nan", "inf" or "-inf" for the values that have no number.
void AppendShortest(std::string& out, double value);
std::string Shortest(double value);

// At most six significant digits, for people: "12.5", "1024", "1.5e+07".
std::string Rounded(double value);

// Bytes for a console line: bytes below 0x20 and from 0x7F up as \xNN, the
// rest as they are.
std::string Printable(std::string_view bytes);

// "1 polygon", "2 polygons".
std::string CountOf(size_t count, std::string_view one, std::string_view many);

}  // namespace qvxtools
