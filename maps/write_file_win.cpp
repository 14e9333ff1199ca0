// Writing a file atomically on Windows: a temporary file in the same folder, flushed
// to the disk, then put in the old file's place in one step.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "maps/file_path.h"
#include "maps/ini_image.h"
#include "maps/temp_files.h"

namespace maps {

namespace {

// Closes the handle and, unless released, deletes the temporary file.
class TempFile {
public:
    TempFile(HANDLE handle, std::wstring name) : handle_(handle), name_(std::move(name)) {}
    ~TempFile() {
        close();
        if (!kept_) DeleteFileW(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) {
                return false;
            }
            bytes.remove_prefix(written);
        }
        return true;
    }
    bool flushAndClose() {
        const bool flushed = FlushFileBuffers(handle_) != 0;
        return close() && flushed;
    }
    void keep() { kept_ = true; }
    const std::wstring& name() const { return name_; }

private:
    bool close() {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }
    HANDLE handle_;
    std::wstring name_;
    bool kept_ = false;
};

// False only when process `pid` is known to be gone: then its temporary files are
// leftovers of a write that was killed.
bool writerMayRun(unsigned long pid) {
    if (pid == 0 || pid == GetCurrentProcessId()) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    const FileError error("Cannot create file " + path);

    // Write through a symbolic link to the file it names, so the link survives.
    fs::path target = filePath(path);
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) throw error;
        target = resolved;
    }
    // Whole paths: ReplaceFile puts its own temporary files beside the old file and
    // (under Wine) cannot find the folder of a relative name.
    target = fs::absolute(target, ec);
    if (ec) throw error;

    const fs::file_status old = fs::status(target, ec);
    const bool hadOld = fs::exists(old);
    if (hadOld && !fs::is_regular_file(old)) throw error;

    removeStaleTempFiles(target, writerMayRun);

    static std::atomic<unsigned> counter{0};
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring tmp;
    for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = tempFileFor(target, GetCurrentProcessId(), counter++, GetTickCount() % 100000)
                  .wstring();
        // No sharing: nobody opens the file while it is written.
        handle = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (handle == INVALID_HANDLE_VALUE) throw error;
    TempFile file(handle, tmp);
    if (!file.write(bytes) || !file.flushAndClose()) throw error;

    // ReplaceFile keeps the old file's attributes and security settings, as the new
    // file takes the old one's permissions elsewhere (rename() refuses to replace a
    // file at all). Where it cannot, the new file is moved over the old one.
    const std::wstring to = target.wstring();
    const bool replaced =
        (hadOld && ReplaceFileW(to.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                nullptr, nullptr) != 0) ||
        MoveFileExW(tmp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
            0;
    if (!replaced) throw error;
    file.keep();
}

}  // namespace maps
