// Compiler-specific spellings for the gauge modules, kept here so that the gauge code itself
// compiles unchanged with mingw-w64 (GNU), LLVM in MSVC mode and MSVC.
#pragma once

// Every routine the host calls and every service a module calls removes its own arguments.
#define GAUGE_CALL __stdcall

// Records shared with the host are laid out field after field with no gap; 4-byte packing
// keeps a float64 that follows two 32-bit words at offset 12, where the host reads it.
#if defined(_MSC_VER) && !defined(__clang__)
#define GAUGE_RECORDS_BEGIN __pragma(pack(push, 4))
#define GAUGE_RECORDS_END __pragma(pack(pop))
#else
#define GAUGE_RECORDS_BEGIN _Pragma("pack(push, 4)")
#define GAUGE_RECORDS_END _Pragma("pack(pop)")
#endif

// The exported records and the entry routine carry undecorated C names.
#define GAUGE_C extern "C"
