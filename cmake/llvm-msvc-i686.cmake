# Builds the gauge modules with LLVM in its MSVC mode: clang's cl driver for 32-bit x86
# Windows, lld-link and llvm-rc. No Windows SDK and no C runtime are needed, since the modules
# use neither; so the compiler checks build a static library instead of a program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(GAUGE_LLVM_BIN /usr/lib/llvm-19/bin CACHE PATH "LLVM 19 programs (Debian: clang-19, lld-19, llvm-19)")

# clang takes its cl-compatible driver from the name it is called by.
set(gauge_clang_cl "${CMAKE_BINARY_DIR}/llvm-driver/clang-cl")
if(NOT EXISTS "${gauge_clang_cl}")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/llvm-driver")
    file(CREATE_LINK "${GAUGE_LLVM_BIN}/clang" "${gauge_clang_cl}" SYMBOLIC)
endif()

set(CMAKE_C_COMPILER "${gauge_clang_cl}")
set(CMAKE_CXX_COMPILER "${gauge_clang_cl}")
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER "${GAUGE_LLVM_BIN}/lld-link")
set(CMAKE_RC_COMPILER "${GAUGE_LLVM_BIN}/llvm-rc")
set(CMAKE_MT "${GAUGE_LLVM_BIN}/llvm-mt")
set(CMAKE_AR "${GAUGE_LLVM_BIN}/llvm-lib")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(GAUGE_MODULES_ONLY ON CACHE BOOL "" FORCE)
