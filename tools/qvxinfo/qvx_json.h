// The whole content of a compiled map as JSON.
//
// Numbers read back bit for bit: each is the shortest text that parses to the
// same double, negative zero is "-0.0" (so that readers which keep "-0" as an
// integer still see a float), and the values JSON has no number for are the
// strings "NaN", "Infinity" and "-Infinity".
//
// Strings: valid UTF-8 is copied, quotes, backslashes and control characters
// are escaped, and every byte that is not part of valid UTF-8 becomes the
// escape \udc80 to \udcff (0xDC00 plus the byte): a lone low surrogate, which
// no valid text contains, so the original bytes come back unambiguously (in
// Python: text.encode("utf-8", "surrogateescape")).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "format/qvx_reader.h"

namespace qvxtools {

// Hands the text to `emit` in pieces of about a megabyte, so that a large map
// is never held as text whole.
void WriteQvxJson(const qvx::QvxFile& file, bool withPreview,
                  const std::function<void(std::string_view)>& emit);

// A JSON string literal for any bytes, as above.
void AppendJsonString(std::string& out, std::string_view bytes);

// A JSON value for any double, as above.
void AppendJsonNumber(std::string& out, double value);

}  // namespace qvxtools
