#pragma once
// An INI text file held whole in memory: read once, looked up and changed, written
// back whole. Map files and NoteRelay's settings file both go through it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace maps {

// A file that exists but cannot be read ("Cannot open file %s") or cannot be
// written ("Cannot create file %s"). The message is the text the user sees.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ASCII case-insensitive hashing and comparison, usable with string_view lookups.
struct CaseInsensitiveHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
};
struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};
using CaseInsensitiveIndex =
    std::unordered_map<std::string, size_t, CaseInsensitiveHash, CaseInsensitiveEqual>;

class IniImage {
public:
    struct Line {
        std::string key;    // the whole text when the line holds no "="
        std::string value;  // empty when the line holds no "="
        bool hasEquals = false;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
        CaseInsensitiveIndex keyIndex;  // key -> index of its last line
    };

    IniImage() = default;

    // Builds the image from a file; a missing file gives an empty image.
    // Throws FileError("Cannot open file <path>") when it exists but cannot be read.
    static IniImage fromFile(const std::string& path);
    static IniImage fromText(std::string_view text);

    // The last section of this name (without regard to letter case), or -1.
    int findSection(std::string_view name) const;
    // That section, or a new one with this name appended to the end of the image.
    size_t ensureSection(std::string_view name);

    // The value text of the last line with this key (without regard to letter case).
    std::optional<std::string_view> value(size_t section, std::string_view key) const;
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;
    // The value converted by the integer text rule, or the default.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t def) const;

    // Replaces the last line of that key by key=value in the writer's form, or
    // appends the line to the section.
    void setValue(size_t section, std::string_view key, std::string_view value);
    // The same in the last section of that name, appended in the writer's form if new.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    void setInteger(std::string_view section, std::string_view key, int32_t value);

    // The whole image as the writer produces it: CR LF after every line, an empty
    // line after every section.
    std::string toText() const;

    // Writes the image over the file atomically (see writeFileAtomically).
    void writeFile(const std::string& path) const;

    const std::vector<Section>& sections() const { return sections_; }

private:
    void addLine(Section& s, Line line);
    size_t addSection(std::string name);

    std::vector<Section> sections_;
    CaseInsensitiveIndex sectionIndex_;  // name -> index of the last section of that name
};

// Writes bytes to a file atomically (temporary file in the same folder, then
// rename). Throws FileError("Cannot create file <path>") on any failure, leaving an
// existing file as it was.
void writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace maps
