// The pipe to an outside program that gaugehost hands a stream of bytes to: ffmpeg, which
// makes the videos of format/video.h from the frames. Started, fed, and waited for. Windows
// only.
//
//     Program p;
//     if (!p.start("ffmpeg.exe", {"-i", Program::Input, "out.mp4"}, error)) ...;
//     while (...) if (!p.write(bytes, n)) ...;
//     if (!p.finish()) ...;   // it ended with status 0
//
// A Windows program reads the stream as its standard input. Under Wine a Linux program is
// started by its absolute Linux path ("/usr/bin/ffmpeg"), but Wine hands it no Windows pipe,
// and no handle to wait on: a shell starts it, with a named pipe (FIFO) in /tmp to read
// instead, and writes its exit status to a file beside it when it ends. Every file name such
// a program is given must be a Linux path (UnixPath).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace gaugehost {

// True when this process runs under Wine.
bool UnderWine();

// The Linux path of `path` (a Windows path, absolute or relative) under Wine; elsewhere, or
// when Wine maps it to nothing, `path` as it is.
std::string UnixPath(const std::string& path);

// The Windows path of the Linux path `unix_path` under Wine, empty when Wine gives none.
std::string DosPathOf(const std::string& unix_path);

// Runs a Linux program (args[0] its absolute path) and waits for it, calling `waiting` every
// few milliseconds meanwhile. The program writes its process number to `status_file`.pid as
// it begins and its exit status to `status_file` (a Windows path) when it ends. Returns that
// status; -1 when it could not be started, -2 when it wrote no process number within
// `start_seconds` or ended without a status. It writes to Wine's own standard output and
// error, whatever this process's handles are.
int RunUnixProgram(const std::vector<std::string>& args, const std::string& status_file, double start_seconds,
                   const std::function<void()>& waiting = {});

// Whether `program` names a Linux program: an absolute Linux path, under Wine.
bool IsUnixProgram(const std::string& program);

// Whether `program` names a file that is there.
bool ProgramExists(const std::string& program);

class Program {
public:
    // In the arguments, the name the program is to read the stream from; a program given no
    // such argument is only started and waited for.
    static constexpr const char* Input = "{input}";

    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start(const std::string& program, const std::vector<std::string>& args, std::string& error);
    // False when the program no longer reads (it has ended).
    bool write(const void* data, size_t size);
    // Ends the stream and waits for the program; true when it ended with status 0.
    bool finish();

private:
    bool start_unix(const std::string& program, const std::vector<std::string>& args, std::string& error);

    void* process_ = nullptr;  // a Windows program's
    void* input_ = nullptr;    // our end of the stream
    std::string fifo_, status_;  // a Linux program's named pipe and the file of its exit status, as Windows paths
};

}  // namespace gaugehost
