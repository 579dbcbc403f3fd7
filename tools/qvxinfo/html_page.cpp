/*
 * Fills a page template with one map's model, texts and viewer script, so that the result is a
 * single HTML string. BuildHtmlPage walks the template and sends each value through the encoder
 * for the place it lands in: HTML references, base64 or script escaping. PageSummaryJson has to
 * run first, since its result is one of the values handed over in PageContent. Nothing is kept
 * between calls; the helpers append to the caller's string.
 */
#include "qvxinfo/html_page.h"

#include <cstdint>

#include "console/console.h"
#include "model/model.h"
#include "qvxinfo/qvx_json.h"

namespace qvxtools {
namespace {

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters of six bits each; a last group of one or two bytes is filled
// up with zero bits and '='. The single byte 'M' (0x4D) gives the group 0x4D0000, whose top two
// sixes are 19 and 16: "TQ==".
void AppendBase64(std::string& out, std::string_view bytes)
{
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Through unsigned char, since a byte of 0x80 or more could otherwise turn negative and set
    // bits across the whole group.
    auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) out += kBase64[(group >> shift) & 0x3F];
    }
    if (const size_t rest = bytes.size() - i; rest > 0) {
        const uint32_t group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kBase64[(group >> 18) & 0x3F];
        out += kBase64[(group >> 12) & 0x3F];
        out += rest == 2 ? kBase64[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
}

// Text for HTML: valid UTF-8 kept, any other byte read as Latin-1, the
// characters that mean something in HTML as references.
void AppendHtmlText(std::string& out, std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const size_t length = qvx::Utf8CharacterLength(bytes, i);
        if (length == 0) {
            // A byte from 0x80 up becomes the two UTF-8 bytes of that code point: 0xE9 gives 0xC3
            // 0xA9.
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
            ++i;
            continue;
        }
        if (byte == '&') {
            out += "&amp;";
        } else if (byte == '<') {
            out += "&lt;";
        } else if (byte == '>') {
            out += "&gt;";
        } else if (byte == '"') {
            out += "&quot;";
        } else if (byte < 0x20 && byte != '\n' && byte != '\t') {
            out += "&#xFFFD;";  // HTML allows no other control characters
        } else {
            out.append(bytes.substr(i, length));
        }
        i += length;
    }
}

// A script inside a <script> element must not hold "</script" in any letter
// case; in a string or a pattern "<\/" means the same.
void AppendScript(std::string& out, std::string_view script)
{
    size_t start = 0;
    // start moves only at a match, so a "</" of another tag stays in the pending stretch and is
    // copied with it later.
    for (size_t at = script.find("</"); at != std::string_view::npos; at = script.find("</", at + 2)) {
        if (!qvx::EqualsIgnoringAsciiCase(script.substr(at + 2, 6), "script")) continue;
        out.append(script.substr(start, at - start));
        out += "<\\/";
        start = at + 2;
    }
    out.append(script.substr(start));
}

}  // namespace

std::string PageSummaryJson(const qvx::QvxFile& file, const std::string& title, const GltfExport& model,
                            const std::vector<std::optional<TexturePicture>>& pictures)
{
    size_t polygons = 0;
    std::vector<size_t> perTexture(file.textures.size(), 0);
    for (const qvx::QvxEntity& entity : file.entities) {
        polygons += entity.polygons.size();
        for (const qvx::QvxPolygon& polygon : entity.polygons) {
            // An index outside the texture list still counts in the total, but belongs to no
            // texture.
            if (polygon.textureIndex >= 0 && static_cast<size_t>(polygon.textureIndex) < perTexture.size())
                ++perTexture[static_cast<size_t>(polygon.textureIndex)];
        }
    }
    std::string json = "{\"file\":";
    AppendGltfString(json, title);
    json += ",\"entities\":" + std::to_string(file.entities.size()) +
            ",\"polygons\":" + std::to_string(polygons) +
            ",\"triangles\":" + std::to_string(model.triangles) +
            ",\"leftOut\":" + std::to_string(model.shortPolygons + model.unusablePolygons) + ",\"wads\":[";
    for (size_t i = 0; i < file.wads.size(); ++i) {
        if (i > 0) json += ",";
        AppendGltfString(json, file.wads[i]);
    }
    json += "],\"textures\":[";
    bool first = true;
    for (size_t t = 0; t < file.textures.size(); ++t) {
        // Skipped textures make t useless for placing commas, so first tells whether an entry came
        // before.
        if (t >= model.textureUsed.size() || !model.textureUsed[t]) continue;
        json += first ? "{\"name\":" : ",{\"name\":";
        first = false;
        AppendGltfString(json, file.textures[t]);
        const bool picture = t < pictures.size() && pictures[t].has_value();
        json += ",\"polygons\":" + std::to_string(perTexture[t]) +
                ",\"picture\":" + (picture ? "true" : "false") + "}";
    }
    json += "]}";
    return json;
}

std::string BuildHtmlPage(std::string_view page, std::string_view script, const PageContent& content)
{
    std::string out;
    out.reserve(page.size() + script.size() + content.glb.size() / 3 * 4 + content.summaryText.size() + 4096);
    size_t start = 0;
    // The search goes on in the template, not in out, so a title that holds "@@GLB@@" stays text.
    for (size_t at = page.find("@@"); at != std::string_view::npos; at = page.find("@@", start)) {
        const size_t end = page.find("@@", at + 2);
        // A "@@" without a partner ends the search; the append after the loop copies it with the
        // rest.
        if (end == std::string_view::npos) break;
        const std::string_view name = page.substr(at + 2, end - at - 2);
        out.append(page.substr(start, at - start));
        start = end + 2;
        if (name == "TITLE") {
            AppendHtmlText(out, content.title);
        } else if (name == "SUMMARY_TEXT") {
            AppendHtmlText(out, content.summaryText);
        } else if (name == "SUMMARY_JSON") {
            out += content.summaryJson;  // its strings escape < > &
        } else if (name == "GLB") {
            AppendBase64(out, content.glb);
        } else if (name == "SCRIPT") {
            AppendScript(out, script);
        } else {
            // Not a field: kept as it is.
            out.append(page.substr(at, 2));
            // Only the opening "@@" is passed over, so the closing one may open a field:
            // "@@x@@TITLE@@" gives "@@x" followed by the title.
            start = at + 2;
        }
    }
    out.append(page.substr(start));
    return out;
}

}  // namespace qvxtools
