/*
 * Turns an outside title into one base name by walking it one UTF-8 character at a time.
 * sequenceLength decodes and checks each character, isControl and the leading-dot rule decide
 * which characters become "_", and safeName stops before the name outgrows the room left for the
 * extension. outputPath passes that name to the platform validator and falls back to the default
 * name when the validator gives no path.
 */
#include "library/ImportFileName.h"

#include <cstdint>

#include "platform/core/FileNameValidator.h"

namespace sondrift::library {
namespace {

// The length of the well-formed UTF-8 sequence at the start of the text, or 0.
size_t sequenceLength(std::string_view text, char32_t& codePoint) {
    // Callers pass non-empty text, so reading byte 0 is always in range.
    const auto byte = [&](size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as malformed, like a bad continuation
    // byte below.
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Rejects overlong forms, such as a two-byte form of a value below 0x80, as well as values
    // past U+10FFFF and UTF-16 surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

bool isControl(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

}  // namespace

std::string ImportFileName::safeName(std::string_view title) {
    // Room for the dot and the extension within the file system's 255 bytes.
    const size_t limit =
        core::FileNameValidator::kMaxFileNameBytes - 1 - std::string_view(kExtension).size();
    std::string name;
    bool leading = true;
    while (!title.empty()) {
        char32_t c = 0;
        size_t length = sequenceLength(title, c);
        // A malformed byte is consumed alone, so the byte after it can still start a character.
        std::string_view piece = title.substr(0, length ? length : 1);
        title.remove_prefix(piece.size());
        const bool replaced = length == 0 || c == U'/' || isControl(c) || (leading && c == U'.');
        const std::string_view safe = replaced ? std::string_view("_") : piece;
        // Only dots keep the leading run going, so "..a" becomes "__a" while "a.b" keeps its dot;
        // a malformed byte (c is 0) ends the run.
        if (c != U'.') leading = false;
        // Stops at the first piece that would overflow, so a multibyte character is never split
        // and nothing later is appended.
        if (name.size() + safe.size() > limit) break;
        name.append(safe);
    }
    return name.empty() ? std::string(kDefaultName) : name;
}

std::filesystem::path ImportFileName::outputPath(const std::filesystem::path& folder,
                                                 std::string_view title) {
    if (auto path = core::FileNameValidator::outputPath(folder, safeName(title), kExtension))
        return *path;
    // Used when the validator gives no path for the safe name.
    return folder / (std::string(kDefaultName) + "." + kExtension);
}

}  // namespace sondrift::library
