#include "maps/ini_image.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "maps/file_path.h"
#include "maps/int_text.h"
#include "maps/temp_files.h"

namespace maps {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

// "64 MiB", or the number of bytes for a limit that is no whole number of MiB.
std::string sizeText(uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string errorText(const std::exception& error) {
    std::string text = error.what();
    const auto* fileError = dynamic_cast<const FileError*>(&error);
    if (fileError != nullptr && !fileError->reason().empty()) {
        text += " (" + fileError->reason() + ")";
    }
    return text;
}

size_t CaseInsensitiveHash::operator()(std::string_view s) const noexcept {
    // FNV-1a over the lower-cased bytes.
    size_t h = 1469598103934665603ULL;
    for (char c : s) {
        h ^= static_cast<unsigned char>(lower(c));
        h *= 1099511628211ULL;
    }
    return h;
}

bool CaseInsensitiveEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

template <class NameOf>
int NameIndex::find(const NameOf& nameOf, std::string_view name) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    const size_t hash = CaseInsensitiveHash{}(name);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint32_t slot = slots_[i];
        if (slot == 0) return -1;
        if (CaseInsensitiveEqual{}(nameOf(slot - 1), name)) return static_cast<int>(slot - 1);
    }
}

template <class NameOf>
void NameIndex::put(const NameOf& nameOf, uint32_t position) {
    if ((size_t{used_} + 1) * 2 > slots_.size()) grow(nameOf);
    const size_t mask = slots_.size() - 1;
    const std::string_view name = nameOf(position);
    const size_t hash = CaseInsensitiveHash{}(name);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint32_t slot = slots_[i];
        if (slot == 0) {
            slots_[i] = position + 1;
            ++used_;
            return;
        }
        if (CaseInsensitiveEqual{}(nameOf(slot - 1), name)) {
            slots_[i] = position + 1;
            return;
        }
    }
}

template <class NameOf>
void NameIndex::grow(const NameOf& nameOf) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    // Small to start with: a section of a few lines must not cost a kilobyte.
    slots_.assign(old.empty() ? 8 : old.size() * 2, 0);
    used_ = 0;
    for (uint32_t slot : old) {
        if (slot != 0) put(nameOf, slot - 1);
    }
}

struct IniImage::Lines {
    std::vector<Line> lines;
    NameIndex keys;  // key -> position of its last line
};

IniImage::IniImage() = default;
IniImage::~IniImage() = default;
IniImage::IniImage(IniImage&&) noexcept = default;
IniImage& IniImage::operator=(IniImage&&) noexcept = default;

#if !defined(_WIN32)
IniImage IniImage::fromFile(const std::string& path) {
    const auto cannotOpen = [&path](std::string reason) {
        return FileError("Cannot open file " + path, std::move(reason));
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused below).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return IniImage();  // a missing file reads as empty
        throw cannotOpen(errno == ELOOP ? "symbolic links in a loop" : std::strerror(errno));
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        throw cannotOpen(!statted               ? "cannot be examined"
                         : S_ISDIR(st.st_mode)  ? "a folder"
                         : !S_ISREG(st.st_mode) ? "not a regular file"
                                                : "larger than 64 MiB");
    }
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    bool failed = false;
    bool tooLarge = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        // A file that grows while we read is held to the same limit.
        if (text.size() + static_cast<size_t>(n) > kMaxFileSize) {
            failed = tooLarge = true;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    const int readError = errno;
    ::close(fd);
    if (failed) {
        throw cannotOpen(tooLarge ? "larger than 64 MiB" : std::strerror(readError));
    }
    return fromText(text);
}
#else
// Windows has no FIFOs or device files under a map's name: a regular file of at most
// kMaxFileSize, read in binary mode under its UTF-16 name.
IniImage IniImage::fromFile(const std::string& path) {
    const auto cannotOpen = [&path](std::string reason) {
        return FileError("Cannot open file " + path, std::move(reason));
    };
    std::error_code ec;
    const std::filesystem::path name = filePath(path);
    const auto status = std::filesystem::status(name, ec);
    if (status.type() == std::filesystem::file_type::not_found) return IniImage();
    if (status.type() == std::filesystem::file_type::directory) throw cannotOpen("a folder");
    if (!ec && status.type() != std::filesystem::file_type::regular)
        throw cannotOpen("not a regular file");
    std::FILE* f = openFile(path, "rb");
    if (!f) {
        if (errno == ENOENT) return IniImage();
        throw cannotOpen(std::strerror(errno));
    }
    std::string text;
    char buf[65536];
    bool tooLarge = false;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (text.size() + n > kMaxFileSize) {
            tooLarge = true;
            break;
        }
        text.append(buf, n);
    }
    const bool failed = tooLarge || std::ferror(f) != 0;
    const int readError = errno;
    std::fclose(f);
    if (failed) throw cannotOpen(tooLarge ? "larger than 64 MiB" : std::strerror(readError));
    return fromText(text);
}
#endif

IniImage IniImage::fromText(std::string_view source) {
    // A NUL byte ends the text.
    if (size_t nul = source.find('\0'); nul != std::string_view::npos) {
        source = source.substr(0, nul);
    }
    if (source.size() > UINT32_MAX / 2) throw std::length_error("INI text too long");

    IniImage image;
    image.text_.assign(source);
    const std::string_view text = image.text_;
    const auto spanOf = [&text](std::string_view part) {
        return Span{static_cast<uint32_t>(part.data() - text.data()),
                    static_cast<uint32_t>(part.size())};
    };
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // Lines end at CR LF, a lone LF or a lone CR.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++pos;

        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current =
                &image.sections_[image.addSection(spanOf(trim(line.substr(1, line.size() - 2))))];
            continue;
        }
        if (!current) continue;  // lines before the first section are dropped
        Line l;
        if (size_t eq = line.find('='); eq != std::string_view::npos) {
            l.key = spanOf(trim(line.substr(0, eq)));
            l.value = spanOf(trim(line.substr(eq + 1)));
        } else {
            l.key = spanOf(line);
        }
        image.addLine(*current, l);
    }
    return image;
}

IniImage::Span IniImage::append(std::string_view s) {
    if (text_.size() + s.size() >= UINT32_MAX) throw std::length_error("INI image too large");
    Span span{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(s.size())};
    text_.append(s);
    return span;
}

size_t IniImage::addSection(Span name) {
    const size_t index = sections_.size();
    sections_.push_back(Section{name, nullptr});
    // The last section of a name is the one used.
    sectionIndex_.put([this](uint32_t i) { return text(sections_[i].name); },
                      static_cast<uint32_t>(index));
    return index;
}

void IniImage::addLine(Section& s, Line line) {
    if (!s.lines) s.lines = std::make_unique<Lines>();
    std::vector<Line>& lines = s.lines->lines;
    const size_t index = lines.size();
    lines.push_back(line);
    // The last line of a key is the one used.
    if (line.hasEquals()) {
        s.lines->keys.put([this, &lines](uint32_t i) { return text(lines[i].key); },
                          static_cast<uint32_t>(index));
    }
}

std::string_view IniImage::sectionName(size_t section) const {
    return text(sections_[section].name);
}

size_t IniImage::lineCount(size_t section) const {
    const Section& s = sections_[section];
    return s.lines ? s.lines->lines.size() : 0;
}

IniImage::LineView IniImage::line(size_t section, size_t index) const {
    const Line& l = sections_[section].lines->lines[index];
    if (!l.hasEquals()) return LineView{text(l.key), {}, false};
    return LineView{text(l.key), text(l.value), true};
}

int IniImage::findSection(std::string_view name) const {
    return sectionIndex_.find([this](uint32_t i) { return text(sections_[i].name); }, name);
}

size_t IniImage::ensureSection(std::string_view name) {
    int index = findSection(name);
    return index >= 0 ? static_cast<size_t>(index) : addSection(append(name));
}

std::optional<std::string_view> IniImage::value(size_t section, std::string_view key) const {
    const Section& s = sections_[section];
    if (!s.lines) return std::nullopt;
    const std::vector<Line>& lines = s.lines->lines;
    int index = s.lines->keys.find([this, &lines](uint32_t i) { return text(lines[i].key); }, key);
    if (index < 0) return std::nullopt;
    return text(lines[static_cast<size_t>(index)].value);
}

std::optional<std::string_view> IniImage::value(std::string_view section,
                                                std::string_view key) const {
    int index = findSection(section);
    if (index < 0) return std::nullopt;
    return value(static_cast<size_t>(index), key);
}

int32_t IniImage::readInteger(std::string_view section, std::string_view key, int32_t def) const {
    auto text = value(section, key);
    if (!text) return def;
    return parseIntText(*text).value_or(def);
}

void IniImage::setValue(size_t section, std::string_view key, std::string_view value) {
    Section& s = sections_[section];
    int index = -1;
    if (s.lines) {
        const std::vector<Line>& lines = s.lines->lines;
        index = s.lines->keys.find([this, &lines](uint32_t i) { return text(lines[i].key); }, key);
    }
    // The line takes the writer's spelling of the key; the index matches either.
    // Joined before they go into text_, which they may point into.
    std::string joined;
    joined.reserve(key.size() + value.size());
    joined.append(key).append(value);
    const Span both = append(joined);
    const Line line{
        Span{both.at, static_cast<uint32_t>(key.size())},
        Span{static_cast<uint32_t>(both.at + key.size()), static_cast<uint32_t>(value.size())}};
    if (index < 0) {
        addLine(s, line);
        return;
    }
    s.lines->lines[static_cast<size_t>(index)] = line;
}

void IniImage::setValue(std::string_view section, std::string_view key, std::string_view value) {
    setValue(ensureSection(section), key, value);
}

void IniImage::setInteger(std::string_view section, std::string_view key, int32_t value) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    setValue(section, key, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

uint64_t IniImage::textSize() const {
    uint64_t size = 0;
    for (const Section& s : sections_) {
        size += s.name.length + 6;  // "[name]", CR LF, and the empty line after the section
        if (!s.lines) continue;
        for (const Line& l : s.lines->lines) {
            size += l.key.length + 2;
            if (l.hasEquals()) size += 1 + l.value.length;
        }
    }
    return size;
}

std::string IniImage::toText() const {
    std::string out;
    out.reserve(static_cast<size_t>(textSize()));
    for (const Section& s : sections_) {
        out += '[';
        out += text(s.name);
        out += "]\r\n";
        if (s.lines) {
            for (const Line& l : s.lines->lines) {
                out += text(l.key);
                if (l.hasEquals()) {
                    out += '=';
                    out += text(l.value);
                }
                out += "\r\n";
            }
        }
        out += "\r\n";
    }
    return out;
}

void IniImage::writeFile(const std::string& path, uint64_t maxSize) const {
    // Counted before the text is made: a file of empty sections just under the limit
    // would otherwise take twice its size again in memory only to be refused.
    if (textSize() > maxSize) {
        throw FileError("Cannot create file " + path, "larger than the " + sizeText(maxSize) +
                                                          " a map or settings file may have");
    }
    writeFileAtomically(path, toText());
}

#if !defined(_WIN32)
// Windows: write_file_win.cpp.
namespace {

namespace fs = std::filesystem;

// False only when process `pid` is known to be gone: then its temporary files are
// leftovers of a write that was killed.
bool writerMayRun(unsigned long pid) {
    if (pid == 0 || pid == static_cast<unsigned long>(::getpid())) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::string tempName(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return tempFileFor(target, static_cast<unsigned long>(::getpid()), counter++,
                       static_cast<unsigned long>(stamp % 100000))
        .string();
}

#if defined(__linux__) && defined(O_TMPFILE)
// An unnamed file in `dir`: a writer killed before linkUnnamed leaves nothing behind.
// -1 where the file system has none.
int openUnnamed(const fs::path& dir) {
    if (::access("/proc/self/fd", X_OK) != 0) return -1;  // no way to link it in later
    return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}
// Gives the complete unnamed file the name `name` (it must not exist).
bool linkUnnamed(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
#else
int openUnnamed(const fs::path&) {
    return -1;
}
bool linkUnnamed(int, const std::string&) {
    return false;
}
#endif

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;  // a full disk, a file-size limit (SIGXFSZ ignored: EFBIG)
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    const FileError error("Cannot create file " + path);

    // Write through a symbolic link to the file it names, so the link survives.
    fs::path target(path);
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) throw error;
        target = resolved;
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    // The new file gets the old one's permissions, or the usual ones (0666 less umask).
    struct stat old {};
    bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) throw error;

    removeStaleTempFiles(target, writerMayRun);

    // The file is written unnamed where the system allows it and named only once it
    // is complete, just before the rename; elsewhere it is named from the start.
    int fd = openUnnamed(dir);
    const bool unnamed = fd >= 0;
    std::string tmp;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = tempName(target);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw error;

    bool ok = writeAll(fd, bytes);
    if (ok && hadOld) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    if (ok && unnamed) {
        ok = false;
        for (int attempt = 0; attempt < 16 && !ok; ++attempt) {
            tmp = tempName(target);
            ok = linkUnnamed(fd, tmp);
            if (!ok && errno != EEXIST) break;
        }
        if (!ok) tmp.clear();  // nothing was named
    }
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        throw error;
    }
    // Make the rename itself durable; a failure here loses nothing already written.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

#endif

}  // namespace maps
