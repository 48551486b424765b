# The modules built a second time, with LLVM in its MSVC mode, as a sub-build of this tree:
# proof on every build that the module code is tied to no one compiler. The test programs
# stay built with mingw-w64 and run against both module sets.
option(GAUGE_LLVM_MSVC "Also build the modules with clang-cl and lld-link" ON)
if(NOT GAUGE_LLVM_MSVC)
    return()
endif()

include(ExternalProject)
set(GAUGE_LLVM_MSVC_DIR "${CMAKE_BINARY_DIR}/llvm-msvc")
ExternalProject_Add(llvm_msvc_modules
    SOURCE_DIR "${CMAKE_SOURCE_DIR}"
    BINARY_DIR "${GAUGE_LLVM_MSVC_DIR}"
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/llvm-msvc-i686.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DGAUGE_DIST_DIR=${GAUGE_DIST_DIR}/llvm-msvc
        # The pictures drawn once by this build, so both toolchains embed the same bytes.
        -DGAUGE_PICTURES_DIR=${GAUGE_PICTURES_DIR}
        -DGAUGE_GENERATE_PICTURES=OFF
    DEPENDS gauge_pictures
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
