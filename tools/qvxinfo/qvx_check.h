// Validating a compiled map: the layout faults the reader finds, contents that
// disagree with each other, and geometry that a compiler can legitimately
// produce but that a consumer may want to know about.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/qvx_reader.h"

namespace qvxtools {

enum class Severity : int { Error, Warning };

struct Finding {
    Severity severity = Severity::Error;
    qvx::QvxPlace place;
    std::string kind;  // what kind of fault, for the closing tally
    std::string what;  // this fault in detail
};

// Every finding, in file order.
std::vector<Finding> CheckQvx(std::span<const uint8_t> bytes);

// "error: entity 3, polygon 2 (byte 70123): what".
std::string FindingLine(const Finding& finding);

// "2 errors, 5 warnings", then each kind with its count.
std::string FindingTally(const std::vector<Finding>& findings);

}  // namespace qvxtools
