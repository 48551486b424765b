// Every file gaugehost writes, written whole or not at all: into a file of its own beside
// the one named (UnfinishedPath), which takes the name only once it is complete. A write
// that fails (a full disk, a removed drive) leaves neither a broken file under the name
// nor loses the one an earlier run left there; the message names the file and what
// happened: "cannot write out.png: disk full".
//
//     OutputFile f("flight.apng");      // throws HostError naming it
//     f.write(bytes, n);                // false once a write has failed
//     f.commit();                       // throws HostError with the first failure
//     WriteOutputFile("frame.png", png);
//
// For the tests only, GAUGEHOST_TEST_WRITE_FAULT makes a write fail on purpose: a number N,
// the N-th write of the run (counted over every output file, from 1) fails as an I/O error;
// full:K, the disk is full once K bytes have been written in all, the write that crosses
// that line writing what fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/host_error.h"

namespace gaugehost {

// "flight.partial.mp4" for "flight.mp4": the extension stays last, since ffmpeg reads the
// format from it.
std::string UnfinishedPath(const std::string& path);

class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();  // not committed: the unfinished file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool write(const void* data, size_t size);
    bool seek(uint64_t at);  // from the start, to write over what is written
    void commit();           // closes the file and gives it its name; HostError on failure
    bool ok() const { return failure_.empty(); }
    // "cannot write out.png: disk full", the first failure; empty while none.
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }
    const std::string& unfinished() const { return unfinished_; }

private:
    void fail(const std::string& what);
    std::string path_, unfinished_, failure_;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

// The unfinished file, written elsewhere (by ffmpeg), given `path`'s name; HostError naming
// `path` on failure.
void GiveName(const std::string& unfinished, const std::string& path);

void WriteOutputFile(const std::string& path, const void* data, size_t size);  // HostError naming it
inline void WriteOutputFile(const std::string& path, const std::string& bytes) { WriteOutputFile(path, bytes.data(), bytes.size()); }
inline void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteOutputFile(path, bytes.data(), bytes.size());
}

}  // namespace gaugehost
