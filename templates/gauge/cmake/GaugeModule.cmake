# add_gauge_module(TARGET FILE SOURCES... RC... DEF file)
#
# Builds FILE (e.g. "MY_PANEL.dial.gau") into the build directory: a 32-bit DLL that links no
# C runtime, imports nothing and exports only what its .def file names, with float64
# arithmetic in SSE2 and no timestamp, so that two builds of one tree give the same bytes.
#
# Every .bmp file in the folders of the resource scripts is a picture of the module: each
# must be named in one of the scripts, or the build stops naming the file left out, and a
# picture added, changed or removed rebuilds the module.
#
# The module keeps the builder's own names, so that gaugehost names the routine a crash
# happened in (`NeedleAngle+0x15`) and the record a finding is about (`Needle`): GNU ld keeps
# the COFF symbol table in the file (a few kilobytes; the simulator does not read it), and
# lld-link writes a map file beside it ("MY_PANEL.dial.map"), which gaugehost finds there.
if(MSVC AND CMAKE_CROSSCOMPILING)
    # No Windows SDK here, and a module imports nothing: name no default libraries.
    set(CMAKE_CXX_STANDARD_LIBRARIES "")
endif()

# The .bmp files beside the resource scripts, each checked to be named in one of them. The
# folders are looked at again on every build, so a picture added later is not missed.
function(gauge_module_pictures out)
    set(named "")
    set(folders "")
    set(picture_script "")
    foreach(rc IN LISTS ARGN)
        set(rc_path "${CMAKE_CURRENT_SOURCE_DIR}/${rc}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${rc_path}")
        file(READ "${rc_path}" text)
        string(APPEND named "${text}\n")
        if(NOT picture_script AND text MATCHES "BITMAP")
            set(picture_script "${rc}")
        endif()
        get_filename_component(folder "${rc_path}" DIRECTORY)
        list(APPEND folders "${folder}")
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set(pictures "")
    foreach(folder IN LISTS folders)
        file(GLOB found CONFIGURE_DEPENDS "${folder}/*.bmp" "${folder}/*.BMP")
        list(APPEND pictures ${found})
    endforeach()
    list(REMOVE_DUPLICATES pictures)
    set(left_out "")
    foreach(picture IN LISTS pictures)
        get_filename_component(picture_name "${picture}" NAME)
        string(FIND "${named}" "\"${picture_name}\"" at)
        if(at EQUAL -1)
            file(RELATIVE_PATH shown "${CMAKE_CURRENT_SOURCE_DIR}" "${picture}")
            list(APPEND left_out "${shown}")
        endif()
    endforeach()
    if(left_out)
        if(NOT picture_script)
            list(GET ARGN 0 picture_script)
        endif()
        list(GET left_out 0 first)
        get_filename_component(first_name "${first}" NAME)
        list(JOIN left_out ", " left_out)
        message(FATAL_ERROR "${left_out}: a picture in the resources folder that no resource script names, so it "
            "would not be built into the module. Name it in ${picture_script} under an id of its own, for example\n"
            "    0x3000 BITMAP \"${first_name}\"\n"
            "or move it out of the folder.")
    endif()
    set(${out} "${pictures}" PARENT_SCOPE)
endfunction()

function(add_gauge_module target file)
    cmake_parse_arguments(GM "" "DEF" "SOURCES;RC" ${ARGN})
    get_filename_component(stem "${file}" NAME_WLE)
    add_library(${target} SHARED ${GM_SOURCES} ${GM_RC})
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME "${stem}" SUFFIX ".gau"
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
        ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
        CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    gauge_module_pictures(pictures ${GM_RC})
    # The resource scripts find the pictures beside them; any picture changed rebuilds them.
    foreach(rc IN LISTS GM_RC)
        get_filename_component(rc_dir "${CMAKE_CURRENT_SOURCE_DIR}/${rc}" DIRECTORY)
        set_source_files_properties(${rc} PROPERTIES INCLUDE_DIRECTORIES "${rc_dir}" OBJECT_DEPENDS "${pictures}")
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
            /MANIFEST:NO /DYNAMICBASE /Brepro /DEBUG:NONE /INCREMENTAL:NO /OPT:REF /MERGE:.rdata=.data
            /MAP:${CMAKE_BINARY_DIR}/${stem}.map)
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
            -nostdlib -Wl,-e,_DllMain@12 -Wl,--no-insert-timestamp
            -Wl,--exclude-all-symbols -Wl,--disable-auto-import
            -Wl,-T,${CMAKE_CURRENT_SOURCE_DIR}/cmake/gauge_module.ld ${def})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gauge_module.ld)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
    set(GAUGE_MODULE_FILE "${file}" PARENT_SCOPE)
endfunction()
