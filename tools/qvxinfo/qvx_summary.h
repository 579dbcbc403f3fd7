// The readable summary that qvxinfo prints by default.
#pragma once

#include <cstddef>
#include <string>

#include "format/qvx_reader.h"

namespace qvxtools {

// `name` and `size` describe the file in the first line.
std::string SummarizeQvx(const qvx::QvxFile& file, const std::string& name, size_t size);

}  // namespace qvxtools
