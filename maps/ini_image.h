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

// Open-addressing index from a section's keys to the position of their last line:
// one flat array per section, so reading a map makes no allocation per key.
class KeyIndex {
public:
    template <class Lines>
    int find(const Lines& lines, std::string_view key) const;
    // Records that line `index` now holds its key (a later line of a key wins).
    template <class Lines>
    void put(const Lines& lines, size_t index);

private:
    template <class Lines>
    void grow(const Lines& lines);
    std::vector<uint32_t> slots_;  // 0 empty, otherwise line position + 1
    size_t used_ = 0;
};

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
        KeyIndex keyIndex;  // key -> index of its last line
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

template <class Lines>
int KeyIndex::find(const Lines& lines, std::string_view key) const {
    if (slots_.empty()) return -1;
    size_t mask = slots_.size() - 1;
    for (size_t i = CaseInsensitiveHash{}(key) & mask;; i = (i + 1) & mask) {
        uint32_t slot = slots_[i];
        if (slot == 0) return -1;
        if (CaseInsensitiveEqual{}(lines[slot - 1].key, key)) return static_cast<int>(slot - 1);
    }
}

template <class Lines>
void KeyIndex::put(const Lines& lines, size_t index) {
    if ((used_ + 1) * 2 > slots_.size()) grow(lines);
    size_t mask = slots_.size() - 1;
    std::string_view key = lines[index].key;
    for (size_t i = CaseInsensitiveHash{}(key) & mask;; i = (i + 1) & mask) {
        uint32_t slot = slots_[i];
        if (slot == 0) {
            slots_[i] = static_cast<uint32_t>(index + 1);
            ++used_;
            return;
        }
        if (CaseInsensitiveEqual{}(lines[slot - 1].key, key)) {
            slots_[i] = static_cast<uint32_t>(index + 1);
            return;
        }
    }
}

template <class Lines>
void KeyIndex::grow(const Lines& lines) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 256 : old.size() * 2, 0);
    used_ = 0;
    for (uint32_t slot : old) {
        if (slot != 0) put(lines, slot - 1);
    }
}

// Writes bytes to a file atomically (temporary file in the same folder, then
// rename). Throws FileError("Cannot create file <path>") on any failure, leaving an
// existing file as it was.
void writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace maps
