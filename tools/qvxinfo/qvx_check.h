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

// A problem of a .qvx file, placed by its byte offset (unlike the compiler's
// findings, which are placed in the map).
struct QvxProblem {
    Severity severity = Severity::Error;
    qvx::QvxPlace place;
    std::string kind;  // what kind of fault, for the closing tally
    std::string what;  // this fault in detail
};

// Every problem, in file order.
std::vector<QvxProblem> CheckQvx(std::span<const uint8_t> bytes);

// "error: entity 3, polygon 2 (byte 70123): what".
std::string ProblemLine(const QvxProblem& problem);

// "2 errors, 5 warnings", then each kind with its count.
std::string ProblemTally(const std::vector<QvxProblem>& problems);

}  // namespace qvxtools
