// A compiled map as a Wavefront OBJ model with its MTL material library.
//
// Positions are written as the file stores them, in the compiler's frame: y
// is up, and since that frame exchanges the map's second and third
// coordinates, the model shows the map mirrored. Faces keep the file's vertex
// order, which runs counter-clockwise seen from the front, as OBJ viewers
// expect. Texture coordinates count in whole texture repeats; v is negated,
// since the file counts it down the picture and OBJ counts it up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/qvx_reader.h"

namespace qvxtools {

struct ObjExport {
    std::string obj;
    std::string mtl;
    // Picture files for the MTL: file name (beside the OBJ), then bytes.
    std::vector<std::pair<std::string, std::string>> images;
};

// `mtlName` is the material library's file name, `imagePrefix` starts the
// name of every picture file. `images` holds one BMP file per texture, or
// nothing where there is none (a flat colour stands in).
ObjExport ExportObj(const qvx::QvxFile& file, const std::string& title, const std::string& mtlName,
                    const std::string& imagePrefix, const std::vector<std::optional<std::string>>& images);

// A name usable as one OBJ or MTL token and as part of a file name.
std::string ObjName(std::string_view text);

}  // namespace qvxtools
