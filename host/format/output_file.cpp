/*
 * Sends the bytes to a temporary sibling file and keeps the first failure as a message that
 * doubles as the state: while failure_ is empty, ok() holds. commit() comes last; it flushes,
 * closes and renames, or throws. Destruction without a successful commit closes and removes the
 * temporary file. Test faults are simulated inside write(), from counters shared by the whole
 * process.
 */
#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "read/text.h"

namespace gaugehost {

namespace {

// The failure GAUGEHOST_TEST_WRITE_FAULT asks for, and how far the run has come to it.
struct Fault {
    enum Kind { None, NthWrite, FullAfter } kind = None;
    uint64_t at = 0;  // the write, or the bytes
    uint64_t writes = 0, bytes = 0;
};

// The environment is read once, on first use. Text that is no number gives 0, which as an N-th
// write never matches, since the count is raised before it is compared.
Fault& TheFault() {
    static Fault fault = [] {
        Fault f;
        const char* v = std::getenv("GAUGEHOST_TEST_WRITE_FAULT");
        if (!v || !*v) return f;
        const bool full = std::strncmp(v, "full:", 5) == 0;
        f.kind = full ? Fault::FullAfter : Fault::NthWrite;
        f.at = std::strtoull(full ? v + 5 : v, nullptr, 10);
        return f;
    }();
    return fault;
}

std::string Reason(int error) {
    if (error == ENOSPC) return "disk full";
    if (error == EIO) return "input/output error";
    return std::strerror(error);
}

}  // namespace

std::string UnfinishedPath(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".partial";
    return path.substr(0, dot) + ".partial" + path.substr(dot);
}

OutputFile::OutputFile(const std::string& path) : path_(path), unfinished_(UnfinishedPath(path)) {
    file_ = std::fopen(unfinished_.c_str(), "wb");
    if (!file_) throw HostError("cannot write " + Shown(path_) + ": " + Reason(errno));
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_) std::remove(unfinished_.c_str());
}

void OutputFile::fail(const std::string& what) {
    if (failure_.empty()) failure_ = "cannot write " + Shown(path_) + ": " + what;
}

bool OutputFile::write(const void* data, size_t size) {
    if (!ok() || !file_) return false;
    Fault& fault = TheFault();
    size_t fits = size;
    int error = 0;
    if (fault.kind == Fault::NthWrite && ++fault.writes == fault.at) {
        fits = 0;
        error = EIO;
    } else if (fault.kind == Fault::FullAfter) {
        // With full:100 and 80 bytes written, room is 20: a write of 30 puts 20 in the file and
        // reports ENOSPC. The min keeps the unsigned subtraction from wrapping.
        const uint64_t room = fault.at - std::min(fault.at, fault.bytes);
        if (size > room) fits = size_t(room), error = ENOSPC;
        fault.bytes += fits;
    }
    // Cleared so that a stale code is not reported; a short write that sets none counts as EIO.
    errno = 0;
    if (fits && std::fwrite(data, 1, fits, file_) != fits) error = errno ? errno : EIO;
    if (error) fail(Reason(error));
    return ok();
}

bool OutputFile::seek(uint64_t at) {
    if (!ok() || !file_) return false;
    if (std::fseek(file_, long(at), SEEK_SET) != 0) fail(Reason(errno));
    return ok();
}

void OutputFile::commit() {
    if (committed_) return;
    if (file_) {
        errno = 0;
        // fwrite buffers, so a full disk may show only here or at fclose. The file is closed even
        // after a failed flush, and the null handle keeps the destructor from closing it twice.
        const bool flushed = std::fflush(file_) == 0;
        if (!flushed) fail(Reason(errno ? errno : EIO));
        errno = 0;
        if (std::fclose(file_) != 0) fail(Reason(errno ? errno : EIO));
        file_ = nullptr;
    }
    if (!ok()) {
        std::remove(unfinished_.c_str());
        throw HostError(failure_);
    }
    GiveName(unfinished_, path_);
    committed_ = true;
}

void GiveName(const std::string& unfinished, const std::string& path) {
#ifdef _WIN32
    if (MoveFileExA(unfinished.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return;
    // Taken before remove(), which can overwrite the error code.
    const std::string why = "Windows error " + std::to_string(GetLastError());
#else
    if (std::rename(unfinished.c_str(), path.c_str()) == 0) return;
    const std::string why = Reason(errno);
#endif
    std::remove(unfinished.c_str());
    throw HostError("cannot write " + Shown(path) + ": the finished file cannot take that name (" + why + ")");
}

void WriteOutputFile(const std::string& path, const void* data, size_t size) {
    OutputFile f(path);
    f.write(data, size);
    f.commit();
}

}  // namespace gaugehost
