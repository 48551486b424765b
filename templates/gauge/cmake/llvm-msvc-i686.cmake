# Builds the module with LLVM in its MSVC mode (Debian: clang-19, lld-19, llvm-19): the
# toolchain ABI of Visual Studio, without a Windows SDK or C runtime, which a module does
# not need. So only the module is built, not its test program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(GAUGE_LLVM_BIN /usr/lib/llvm-19/bin CACHE PATH "LLVM's programs")

# clang takes its cl-compatible driver from the name it is called by.
set(gauge_clang_cl "${CMAKE_BINARY_DIR}/llvm-driver/clang-cl")
if(NOT EXISTS "${gauge_clang_cl}")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/llvm-driver")
    file(CREATE_LINK "${GAUGE_LLVM_BIN}/clang" "${gauge_clang_cl}" SYMBOLIC)
endif()
set(CMAKE_CXX_COMPILER "${gauge_clang_cl}")
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER "${GAUGE_LLVM_BIN}/lld-link")
set(CMAKE_RC_COMPILER "${GAUGE_LLVM_BIN}/llvm-rc")
set(CMAKE_MT "${GAUGE_LLVM_BIN}/llvm-mt")
set(CMAKE_AR "${GAUGE_LLVM_BIN}/llvm-lib")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(GAUGE_MODULE_ONLY ON CACHE BOOL "" FORCE)
