// Numbers of face lines, read as the C library's strtod reads a token (what
// atof gives): the longest prefix that is a number, 0 when there is none.
#pragma once

#include <string_view>

namespace qvx {

// The token's value, bit for bit what strtod gives for it. Plain decimals of
// up to 15 digits (nearly every number a map holds) are converted directly:
// such a value and its power of ten are exact doubles, so one correctly
// rounded division gives strtod's correctly rounded result. Anything else
// goes to strtod itself.
double ParseMapNumber(std::string_view token);

// A token's value, and whether strtod takes the token whole ("1", "-2.5",
// "1e3", ".5", "+5", "0x10", "inf", "nan"): false for one it reads only the
// start of ("1O" as 1, "12,5" as 12) or none of ("abc", "" as 0). Returned
// by value, so that the reader's every number pays nothing for it.
struct MapNumber {
    double value = 0.0;
    bool whole = false;
};
MapNumber ReadMapNumber(std::string_view token);

}  // namespace qvx
