# add_gauge_module(TARGET FILE SOURCES... PICTURES... RC... DEF file)
#
# Builds FILE (e.g. "MY_PANEL.dial.gau") into the build directory: a 32-bit DLL that links no
# C runtime, imports nothing and exports only what its .def file names, with float64
# arithmetic in SSE2 and no timestamp, so that two builds of one tree give the same bytes.
if(MSVC AND CMAKE_CROSSCOMPILING)
    # No Windows SDK here, and a module imports nothing: name no default libraries.
    set(CMAKE_CXX_STANDARD_LIBRARIES "")
endif()

function(add_gauge_module target file)
    cmake_parse_arguments(GM "" "DEF" "SOURCES;PICTURES;RC" ${ARGN})
    get_filename_component(stem "${file}" NAME_WLE)
    add_library(${target} SHARED ${GM_SOURCES} ${GM_RC})
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME "${stem}" SUFFIX ".gau"
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
        ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
        CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    # The resource scripts find the pictures beside them; a new picture rebuilds them.
    list(TRANSFORM GM_PICTURES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    foreach(rc IN LISTS GM_RC)
        get_filename_component(rc_dir "${CMAKE_CURRENT_SOURCE_DIR}/${rc}" DIRECTORY)
        set_source_files_properties(${rc} PROPERTIES INCLUDE_DIRECTORIES "${rc_dir}" OBJECT_DEPENDS "${GM_PICTURES}")
    endforeach()
    set(def "${CMAKE_CURRENT_SOURCE_DIR}/${GM_DEF}")
    if(MSVC)
        # Visual Studio and clang-cl: no runtime library, no security cookie, SSE2 math.
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:/O1 /Zl /GS- /GR- /EHs-c- /arch:SSE2 /fp:precise /W4>)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            # Warns of any GNU spelling that Visual Studio would reject.
            target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wpedantic -Wgnu -Werror
                -Wno-missing-designated-field-initializers>)
        endif()
        target_link_options(${target} PRIVATE /NODEFAULTLIB /ENTRY:DllMain /DEF:${def}
            /MANIFEST:NO /DYNAMICBASE /Brepro /DEBUG:NONE /INCREMENTAL:NO /OPT:REF /MERGE:.rdata=.data)
        if(CMAKE_LINKER MATCHES "lld-link")
            target_link_options(${target} PRIVATE /timestamp:0)
        endif()
    else()
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:
            -O2 -ffreestanding -fno-exceptions -fno-rtti -fno-builtin
            -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
            -msse2 -mfpmath=sse -ffp-contract=off -fno-ident -g0
            -Wall -Wextra -Werror -Wno-missing-field-initializers>)
        # Our own section layout: without it GNU ld adds an import directory, constructor
        # lists and unwind tables that a module without a runtime has no use for.
        target_link_options(${target} PRIVATE
            -nostdlib -s -Wl,-e,_DllMain@12 -Wl,--no-insert-timestamp
            -Wl,--exclude-all-symbols -Wl,--disable-auto-import
            -Wl,-T,${CMAKE_CURRENT_SOURCE_DIR}/cmake/gauge_module.ld ${def})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gauge_module.ld)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
    set(GAUGE_MODULE_FILE "${file}" PARENT_SCOPE)
endfunction()
