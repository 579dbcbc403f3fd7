/*
 * Turns what a check found missing into archive files. The textures are drawn first, because the
 * first archive that is really written takes all of them and later ones hold only the marker. If
 * no archive gets written and there are textures, they go into an archive of their own, which the
 * map must then be told about. A failure becomes a message in the plan and the work goes on, so
 * the plan tells both what exists now and what does not.
 */
#include "qvxcheck/placeholders.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "format/atomic_file.h"
#include "model/model.h"
#include "platform/platform.h"
#include "wad3/wad3_archive.h"
#include "wad3/wad3_description.h"

namespace qvxtools {
namespace {

// Cuts at either kind of slash, since a "wad" value may hold Windows paths on any system:
// "C:\maps\base.wad" gives "base.wad". A piece ending in a slash gives an empty name, which the
// caller has to handle.
std::string FileNameOf(const std::string& piece)
{
    const size_t cut = piece.find_last_of("/\\");
    return cut == std::string::npos ? piece : piece.substr(cut + 1);
}

// Creates the file only when no file of that name exists, so nothing is ever
// replaced; a failed write leaves no file behind. Empty text or the reason.
std::string WriteNew(const std::string& path, const std::string& bytes)
{
    const int error = qvx::WriteNewFile(path, bytes);
    if (error == 0) return {};
    return error == EEXIST ? "a file of that name exists: not replaced" : qvx::WriteFailureReason(error);
}

// The lump that tells qvxcheck an archive is one of its placeholders.
WadLump MarkerLump()
{
    return WadLump{kPlaceholderMarkerName, kPlaceholderMarkerType,
                   "Placeholder textures written by qvxcheck --placeholders: replace this archive with the "
                   "real one.\n"};
}

// Every archive written carries the marker after its textures.
std::string BuildPlaceholderArchive(std::vector<WadLump> lumps)
{
    // The lumps are a copy, so the marker does not end up in the caller's textures, which are used
    // again when a write fails.
    lumps.push_back(MarkerLump());
    return BuildWad3(lumps);
}

}  // namespace

PlaceholderPlan WritePlaceholders(const MapCheck& check, const std::string& folder)
{
    PlaceholderPlan plan;
    std::vector<WadLump> textures;
    std::vector<std::string> names;
    for (const MissingTexture& texture : check.textures) {
        if (texture.nameTooLong) {
            plan.problems.push_back("no placeholder for texture " + qvx::QuoteForMessage(texture.name) +
                                    ": a WAD3 archive cannot hold a name of " +
                                    std::to_string(texture.name.size()) + " characters");
            continue;
        }
        TextureRecipe recipe = PlaceholderRecipe(texture.name);
        // A size found in an archive is used only if it passes the size check; otherwise the
        // recipe keeps its own.
        if (texture.sizeKnown &&
            CheckTextureSize(static_cast<uint32_t>(texture.width), static_cast<uint32_t>(texture.height))
                .empty()) {
            recipe.width = static_cast<uint32_t>(texture.width);
            recipe.height = static_cast<uint32_t>(texture.height);
        }
        if (const std::string problem = CheckLumpName(texture.name); !problem.empty()) {
            plan.problems.push_back("no placeholder drawn: " + problem);
            continue;
        }
        textures.push_back(MakeTextureLump(DrawTexture(recipe)));
        // Kept in step with the drawn lumps, so that the plan lists exactly the textures in the
        // archive.
        names.push_back(texture.name);
    }

    std::vector<std::string> done;
    for (const std::string& piece : check.unloadableArchives) {
        const std::string name = FileNameOf(piece);
        if (name.empty()) {
            plan.problems.push_back("no placeholder for the \"wad\" piece \"" + piece +
                                    "\": it names no file");
            continue;
        }
        bool same = false;
        for (const std::string& earlier : done) same = same || qvx::EqualsIgnoringAsciiCase(earlier, name);
        if (same) continue;
        // Noted before the write, so a name that fails is not tried again. "Base.wad" and
        // "old/base.wad" count as one file.
        done.push_back(name);
        const std::string path = qvx::NameOf(qvx::PathOf(folder) / qvx::PathOf(name));
        // Stays true until a write succeeds: if the first name already exists on disk, the
        // textures go into the next archive.
        const bool first = plan.written.empty();
        const std::string failure =
            WriteNew(path, BuildPlaceholderArchive(first ? textures : std::vector<WadLump>{}));
        if (!failure.empty()) {
            plan.problems.push_back(path + ": " + failure);
            continue;
        }
        plan.written.push_back({path, first ? names : std::vector<std::string>{}});
    }

    // Reached when no archive was missing, and also when none of the missing ones could be
    // written.
    if (plan.written.empty() && !textures.empty()) {
        const std::string path = qvx::NameOf(qvx::PathOf(folder) / kPlaceholderArchive);
        if (const std::string failure = WriteNew(path, BuildPlaceholderArchive(textures)); !failure.empty()) {
            plan.problems.push_back(path + ": " + failure);
        } else {
            plan.written.push_back({path, names});
            plan.separateArchive = true;
            plan.noWadList = check.counts[qvx::FindingKind::NoWadList].count > 0;
        }
    }
    return plan;
}

}  // namespace qvxtools
