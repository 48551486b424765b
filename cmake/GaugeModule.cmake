# add_gauge_module(NAME SOURCES... RC files... DEF file)
#
# Builds "QEL_M9R.<NAME>.gau": a 32-bit DLL that links no C runtime, imports nothing and
# exports only what its .def file names, with float64 arithmetic in SSE2 and no timestamp,
# so that two builds of one tree give the same bytes. The module is copied to GAUGE_DIST_DIR.
if(MSVC AND CMAKE_CROSSCOMPILING)
    # The platform's default import libraries: a module imports nothing, and on Linux, with
    # no Windows SDK, they are not there to be named. (Visual Studio's link.exe finds them
    # and imports nothing from them that is not used.)
    set(CMAKE_C_STANDARD_LIBRARIES "")
    set(CMAKE_CXX_STANDARD_LIBRARIES "")
endif()

function(add_gauge_module name)
    cmake_parse_arguments(GM "" "DEF" "SOURCES;RC" ${ARGN})
    set(target ${name}_module)
    add_library(${target} SHARED ${GM_SOURCES} ${GM_RC})
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME "QEL_M9R.${name}" SUFFIX ".gau"
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/modules"
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/modules"
        CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    if(MSVC)
        # MSVC and clang-cl: no default runtime library, no security cookie, SSE2 math.
        # /O1: the smaller code keeps it within one 512-byte block of the file.
        target_compile_options(${target} PRIVATE /O1 /Zl /GS- /GR- /EHs-c- /arch:SSE2 /fp:precise /W4)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            # Stands in for MSVC here: warn of any GNU spelling that MSVC would reject.
            target_compile_options(${target} PRIVATE -Wpedantic -Wgnu -Werror
                -Wno-missing-designated-field-initializers)  # host-managed fields: zero
        endif()
        target_link_options(${target} PRIVATE /NODEFAULTLIB /ENTRY:DllMain /DEF:${GM_DEF}
            /MANIFEST:NO /DYNAMICBASE /Brepro /DEBUG:NONE /INCREMENTAL:NO /OPT:REF
            # The read-only bytes (the name, the exports) ride with the records.
            /MERGE:.rdata=.data)
        if(CMAKE_LINKER MATCHES "lld-link")
            # lld-link can write the zero timestamp that GNU ld writes; link.exe's /Brepro
            # writes a hash of the contents instead, reproducible all the same.
            target_link_options(${target} PRIVATE /timestamp:0)
        endif()
    else()
        target_compile_options(${target} PRIVATE
            -O2 -ffreestanding -fno-exceptions -fno-rtti -fno-builtin
            -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
            -msse2 -mfpmath=sse -ffp-contract=off -fno-ident -g0
            -Wall -Wextra -Werror
            # Records leave their host-managed fields out of their initializers: zero.
            -Wno-missing-field-initializers)
        target_link_options(${target} PRIVATE
            -nostdlib -s -Wl,-e,_DllMain@12 -Wl,--no-insert-timestamp
            -Wl,--exclude-all-symbols -Wl,--disable-auto-import
            -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/gauge_module.ld
            ${GM_DEF})
    endif()
    if(NOT MSVC AND NOT GAUGE_MODULES_ONLY)
        # The same module linked the default way, with the toolchain's C runtime, only to
        # measure what the freestanding build saves; it is never shipped.
        add_library(${name}_with_runtime SHARED ${GM_SOURCES} ${GM_RC} ${GM_DEF})
        set_target_properties(${name}_with_runtime PROPERTIES
            PREFIX "" OUTPUT_NAME "QEL_M9R.${name}" SUFFIX ".gau"
            RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/with-runtime"
            ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/with-runtime"
            CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)
        target_compile_options(${name}_with_runtime PRIVATE -O2 -msse2 -mfpmath=sse ${GAUGE_WERROR_FLAG})
        target_link_options(${name}_with_runtime PRIVATE -s)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${GM_DEF} ${CMAKE_SOURCE_DIR}/cmake/gauge_module.ld)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${GAUGE_DIST_DIR}"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${target}>" "${GAUGE_DIST_DIR}/"
        VERBATIM)
endfunction()
