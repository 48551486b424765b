// Put before every file of gaugehost by the build: its stdout and stderr are its own
// streams, not the C runtime's that a module shares (own_streams.h).
#pragma once

#ifdef __cplusplus
#include <cstdio>

namespace gaugehost {
FILE* OwnStream(int fd);
}

#undef stdout
#undef stderr
#define stdout (::gaugehost::OwnStream(1))
#define stderr (::gaugehost::OwnStream(2))
// printf and puts write to the C runtime's stdout whatever `stdout` names here.
#define printf(...) fprintf(stdout, __VA_ARGS__)
#define puts(text) (fputs((text), stdout), fputc('\n', stdout))
#endif
