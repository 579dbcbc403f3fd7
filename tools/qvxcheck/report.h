// What qvxcheck prints: the findings as lines or as JSON.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "qvxcheck/check.h"
#include "qvxcheck/placeholders.h"

namespace qvxtools {

// A run with --placeholders: what was written, and the map checked again
// with it when anything was.
struct PlaceholderRun {
    PlaceholderPlan plan;
    std::optional<MapCheck> after;
};

// One line per finding ("MAP:LINE: entity E, brush B, face F: message"), then
// the summary line with the counts. With placeholders written: that summary,
// one line per file written, the findings of the check made again that are
// new, and its summary, which says what qvxc will now do.
void PrintFindings(const std::string& mapName, const MapCheck& check, const PlaceholderRun* placeholders,
                   std::ostream& out);

// The same as one JSON object.
void PrintJson(const std::string& mapName, const MapCheck& check, const PlaceholderRun* placeholders,
               std::ostream& out);

}  // namespace qvxtools
