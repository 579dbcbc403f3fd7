// What qvxcheck prints: the findings as lines or as JSON.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "qvxcheck/check.h"
#include "qvxcheck/placeholders.h"

namespace qvxtools {

// One line per finding ("MAP:LINE: entity E, brush B, face F: message"), one
// per file written, then the summary line with the counts.
void PrintFindings(const std::string& mapName, const MapCheck& check,
                   const std::optional<PlaceholderPlan>& plan, std::ostream& out);

// The same as one JSON object.
void PrintJson(const std::string& mapName, const MapCheck& check, const std::optional<PlaceholderPlan>& plan,
               std::ostream& out);

}  // namespace qvxtools
