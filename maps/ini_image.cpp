#include "maps/ini_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "maps/int_text.h"

namespace maps {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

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

IniImage IniImage::fromFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return IniImage();  // a missing file reads as empty
        throw FileError("Cannot open file " + path);
    }
    std::string text;
    struct stat st {};
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode)) text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw FileError("Cannot open file " + path);
    return fromText(text);
}

IniImage IniImage::fromText(std::string_view text) {
    // A NUL byte ends the text.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

    IniImage image;
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        // Lines end at CR LF, a lone LF or a lone CR.
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        if (end == text.size()) end = std::string_view::npos;
        std::string_view raw =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (end == std::string_view::npos) {
            pos = text.size();
        } else {
            pos = end + 1;
            if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        }

        std::string_view line = trim(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            size_t index = image.addSection(std::string(trim(line.substr(1, line.size() - 2))));
            current = &image.sections_[index];
            continue;
        }
        if (!current) continue;  // lines before the first section are dropped
        Line l;
        if (size_t eq = line.find('='); eq != std::string_view::npos) {
            l.key = trim(line.substr(0, eq));
            l.value = trim(line.substr(eq + 1));
            l.hasEquals = true;
        } else {
            l.key = line;
        }
        image.addLine(*current, std::move(l));
    }
    return image;
}

size_t IniImage::addSection(std::string name) {
    size_t index = sections_.size();
    sections_.push_back(Section{});
    sections_.back().name = std::move(name);
    sections_.back().lines.reserve(128);  // a map section holds one line per note
    // The last section of a name is the one used.
    sectionIndex_.insert_or_assign(sections_.back().name, index);
    return index;
}

void IniImage::addLine(Section& s, Line line) {
    size_t index = s.lines.size();
    s.lines.push_back(std::move(line));
    const Line& l = s.lines.back();
    // The last line of a key is the one used.
    if (l.hasEquals) s.keyIndex.put(s.lines, index);
}

int IniImage::findSection(std::string_view name) const {
    auto it = sectionIndex_.find(name);
    return it == sectionIndex_.end() ? -1 : static_cast<int>(it->second);
}

size_t IniImage::ensureSection(std::string_view name) {
    int index = findSection(name);
    return index >= 0 ? static_cast<size_t>(index) : addSection(std::string(name));
}

std::optional<std::string_view> IniImage::value(size_t section, std::string_view key) const {
    const Section& s = sections_[section];
    int index = s.keyIndex.find(s.lines, key);
    if (index < 0) return std::nullopt;
    return std::string_view(s.lines[static_cast<size_t>(index)].value);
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
    Line line{std::string(key), std::string(value), true};
    int index = s.keyIndex.find(s.lines, key);
    if (index < 0) {
        addLine(s, std::move(line));
        return;
    }
    // The line takes the writer's spelling of the key; the index matches either.
    s.lines[static_cast<size_t>(index)] = std::move(line);
}

void IniImage::setValue(std::string_view section, std::string_view key, std::string_view value) {
    setValue(ensureSection(section), key, value);
}

void IniImage::setInteger(std::string_view section, std::string_view key, int32_t value) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    setValue(section, key, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

std::string IniImage::toText() const {
    std::string out;
    size_t estimate = 0;
    for (const Section& s : sections_) estimate += s.name.size() + 6 + s.lines.size() * 12;
    out.reserve(estimate);
    for (const Section& s : sections_) {
        out += '[';
        out += s.name;
        out += "]\r\n";
        for (const Line& l : s.lines) {
            out += l.key;
            if (l.hasEquals) {
                out += '=';
                out += l.value;
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

void IniImage::writeFile(const std::string& path) const { writeFileAtomically(path, toText()); }

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    namespace fs = std::filesystem;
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

    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::string name = ".";
        name += target.filename().string();
        name += ".tmp-";
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(counter++);
        name += '-';
        name += std::to_string(stamp % 100000);
        tmp = (dir / name).string();
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw error;

    bool ok = true;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (ok && left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            p += w;
            left -= static_cast<size_t>(w);
        }
    }
    if (ok && hadOld) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        throw error;
    }
    // Make the rename itself durable; a failure here loses nothing already written.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace maps
