# add_gauge_module(NAME SOURCES... RC file DEF file)
#
# Builds "QEL_M9R.<NAME>.gau": a 32-bit DLL that links no C runtime, imports nothing and
# exports only what its .def file names, with float64 arithmetic in SSE2 and no timestamp,
# so that two builds of one tree give the same bytes. The module is copied to GAUGE_DIST_DIR.
if(MSVC)
    # The platform's default import libraries: a module imports nothing, and without a
    # Windows SDK they are not there to be named.
    set(CMAKE_C_STANDARD_LIBRARIES "")
    set(CMAKE_CXX_STANDARD_LIBRARIES "")
endif()

function(add_gauge_module name)
    cmake_parse_arguments(GM "" "RC;DEF" "SOURCES" ${ARGN})
    set(target ${name}_module)
    add_library(${target} SHARED ${GM_SOURCES} ${GM_RC})
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME "QEL_M9R.${name}" SUFFIX ".gau"
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/modules"
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/modules"
        CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    if(MSVC)
        # MSVC and clang-cl: no default runtime library, no security cookie, SSE2 math.
        target_compile_options(${target} PRIVATE /O2 /Zl /GS- /GR- /EHs-c- /arch:SSE2 /fp:precise /W4)
        target_link_options(${target} PRIVATE /NODEFAULTLIB /ENTRY:DllMain /DEF:${GM_DEF}
            /MANIFEST:NO /DYNAMICBASE /Brepro /DEBUG:NONE /INCREMENTAL:NO /OPT:REF)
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
            -Wall -Wextra -Werror)
        target_link_options(${target} PRIVATE
            -nostdlib -s -Wl,-e,_DllMain@12 -Wl,--no-insert-timestamp
            -Wl,--exclude-all-symbols -Wl,--disable-auto-import
            -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/gauge_module.ld
            ${GM_DEF})
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${GM_DEF} ${CMAKE_SOURCE_DIR}/cmake/gauge_module.ld)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${GAUGE_DIST_DIR}"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${target}>" "${GAUGE_DIST_DIR}/"
        VERBATIM)
endfunction()
