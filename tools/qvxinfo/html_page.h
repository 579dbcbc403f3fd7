// The page of qvxinfo --html: one self-contained HTML file that shows the
// map's glTF model in a browser, fetching nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/qvx_reader.h"
#include "qvxinfo/gltf_export.h"
#include "qvxinfo/texture_images.h"

namespace qvxtools {

// What the page's panel lists about the map, as a JSON object: the file's
// name, the entity, polygon and triangle counts, the polygons left out, the
// WAD names and, for each texture the model uses, its name, its polygon count
// and whether it has a picture.
std::string PageSummaryJson(const qvx::QvxFile& file, const std::string& title, const GltfExport& model,
                            const std::vector<std::optional<TexturePicture>>& pictures);

struct PageContent {
    std::string title;        // the compiled map's file name
    std::string summaryText;  // qvxinfo's summary, shown as it is
    std::string summaryJson;  // PageSummaryJson
    std::string_view glb;
};

// Fills the template's @@TITLE@@, @@SUMMARY_TEXT@@, @@SUMMARY_JSON@@, @@GLB@@
// (as base64) and @@SCRIPT@@.
std::string BuildHtmlPage(std::string_view page, std::string_view script, const PageContent& content);

}  // namespace qvxtools
