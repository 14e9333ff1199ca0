#pragma once
// An INI text file held whole in memory: read once, looked up and changed, written
// back whole. Map files and NoteRelay's settings file both go through it.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace maps {

// A file that exists but cannot be read ("Cannot open file %s") or cannot be
// written ("Cannot create file %s"). The message is the text the user sees.
// The reason, when known, says why in the system's words ("not a regular file"), for
// tools that print more than the boxes show.
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// What the user is told of an error: its message and, for a file error that knows why,
// the reason in brackets: "Cannot open file /x/song.map (not a regular file)".
std::string errorText(const std::exception& error);

// ASCII case-insensitive hashing and comparison.
struct CaseInsensitiveHash {
    size_t operator()(std::string_view s) const noexcept;
};
struct CaseInsensitiveEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// Open-addressing index from names (without regard to letter case) to the position
// of the last entry of that name: one flat array, so reading a map makes no
// allocation per key. The entries' names live elsewhere; `nameOf(position)` gives
// them. Used inside IniImage only (its template members are defined there).
class NameIndex {
public:
    template <class NameOf>
    int find(const NameOf& nameOf, std::string_view name) const;
    // Records that entry `position` holds its name (a later entry of a name wins).
    template <class NameOf>
    void put(const NameOf& nameOf, uint32_t position);

private:
    template <class NameOf>
    void grow(const NameOf& nameOf);
    std::vector<uint32_t> slots_;  // 0 empty, otherwise position + 1
    uint32_t used_ = 0;
};

class IniImage {
public:
    // One stored line: key=value (each trimmed), or a text without "=" (in key).
    struct LineView {
        std::string_view key;
        std::string_view value;  // empty when the line holds no "="
        bool hasEquals = false;
    };

    // Files larger than this are refused ("Cannot open file"): far above any real
    // map (a full one is about 160 KB), and low enough that no file can make the
    // reader take all memory.
    static constexpr uint64_t kMaxFileSize = uint64_t{64} << 20;

    IniImage();
    ~IniImage();
    IniImage(IniImage&&) noexcept;
    IniImage& operator=(IniImage&&) noexcept;

    // Builds the image from a file; a missing file gives an empty image.
    // Throws FileError("Cannot open file <path>") when it exists but cannot be read,
    // is no regular file (a folder, a FIFO, a device: also through a symbolic link)
    // or is larger than kMaxFileSize. Never waits for a writer.
    static IniImage fromFile(const std::string& path);
    static IniImage fromText(std::string_view text);

    // The sections in image order, and their lines in order.
    size_t sectionCount() const { return sections_.size(); }
    std::string_view sectionName(size_t section) const;
    size_t lineCount(size_t section) const;
    LineView line(size_t section, size_t index) const;

    // The last section of this name (without regard to letter case), or -1.
    int findSection(std::string_view name) const;
    // That section, or a new one with this name appended to the end of the image.
    size_t ensureSection(std::string_view name);

    // The value text of the last line with this key (without regard to letter case).
    // Valid until the image is changed.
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

    // Writes the image over the file atomically (see writeFileAtomically). A text
    // larger than `maxSize` is not written, so that every file written reads back:
    // FileError("Cannot create file <path>", "larger than the 64 MiB a map or settings
    // file may have"), and the old file stays as it was. Tests pass a smaller limit.
    void writeFile(const std::string& path, uint64_t maxSize = kMaxFileSize) const;

private:
    // Every name, key and value is a span of text_: the file's own text, then what
    // the writer added. So memory stays a small multiple of the file's size, whatever
    // its shape (a million empty sections cost 16 bytes each).
    struct Span {
        uint32_t at = 0;
        uint32_t length = 0;
    };
    static constexpr uint32_t kNoEquals = UINT32_MAX;  // Line::value.at of a line without "="
    struct Line {
        Span key;  // the whole text when the line holds no "="
        Span value{kNoEquals, 0};
        bool hasEquals() const { return value.at != kNoEquals; }
    };
    struct Lines;  // a section's lines and the index of their keys
    struct Section {
        Span name;
        std::unique_ptr<Lines> lines;  // none while the section has no line
    };

    std::string_view text(Span span) const { return {text_.data() + span.at, span.length}; }
    // The length of toText(), counted without making it.
    uint64_t textSize() const;
    Span append(std::string_view s);
    void addLine(Section& s, Line line);
    size_t addSection(Span name);

    std::string text_;
    std::vector<Section> sections_;
    NameIndex sectionIndex_;  // name -> index of the last section of that name
};

// Writes bytes to a file atomically (temporary file in the same folder, then
// rename). Throws FileError("Cannot create file <path>") on any failure, leaving an
// existing file as it was.
void writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace maps
