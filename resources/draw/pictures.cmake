# The gauges' pictures: drawn at build time by our own generator, a program for the build
# machine itself, and embedded by each module's resource script from GAUGE_PICTURES_DIR,
# which the scripts reach by include path. The generator is deterministic, so every build of
# one tree, with either toolchain, embeds the same bytes.
#
# Included after the modules are defined; it makes them wait for the pictures.

set(GAUGE_PICTURES_DIR "${CMAKE_BINARY_DIR}/pictures" CACHE PATH
    "Where the gauges' pictures are drawn and where the resource scripts find them")
option(GAUGE_GENERATE_PICTURES
    "Draw the pictures here; OFF embeds those already in GAUGE_PICTURES_DIR" ON)

set(gauge_picture_files
    vor1_background.bmp vor1_card.bmp vor1_single_pointer.bmp vor1_double_pointer.bmp
    radalt_background.bmp radalt_long_needle.bmp radalt_short_needle.bmp)
list(TRANSFORM gauge_picture_files PREPEND "${GAUGE_PICTURES_DIR}/" OUTPUT_VARIABLE gauge_pictures)
set(gauge_contact_sheet "${GAUGE_PICTURES_DIR}/pictures.png")

if(GAUGE_GENERATE_PICTURES)
    set(generator_sources
        resources/draw/generate_pictures.cpp resources/draw/coverage.cpp resources/draw/stroke_font.cpp
        resources/draw/palette.cpp resources/draw/dib.cpp resources/draw/picture.cpp
        resources/draw/contact_sheet.cpp resources/vor1/pictures.cpp resources/radalt/pictures.cpp)
    set(generator_headers
        resources/draw/geometry.h resources/draw/coverage.h resources/draw/stroke_font.h
        resources/draw/palette.h resources/draw/dib.h resources/draw/picture.h
        resources/draw/contact_sheet.h resources/vor1/pictures.h resources/radalt/pictures.h)
    list(TRANSFORM generator_sources PREPEND "${CMAKE_SOURCE_DIR}/")
    list(TRANSFORM generator_headers PREPEND "${CMAKE_SOURCE_DIR}/")

    if(CMAKE_CROSSCOMPILING)
        # The project's compiler makes Windows programs; the generator runs here, so it is
        # built by the build machine's own compiler.
        find_program(GAUGE_HOST_CXX NAMES g++ c++ clang++ REQUIRED
            DOC "C++17 compiler for programs that run on the build machine")
        set(generator "${CMAKE_BINARY_DIR}/picture-generator/generate_pictures")
        add_custom_command(OUTPUT "${generator}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/picture-generator"
            COMMAND "${GAUGE_HOST_CXX}" -std=c++17 -O2 -ffp-contract=off -Wall -Wextra -Werror
                    ${generator_sources} -o "${generator}"
            DEPENDS ${generator_sources} ${generator_headers}
            COMMENT "Building the picture generator with ${GAUGE_HOST_CXX}"
            VERBATIM)
    else()
        # Building on Windows itself (Visual Studio): the generator is an ordinary program of
        # this build. Without stb it draws the pictures and skips the contact sheet.
        find_path(GAUGE_STB_INCLUDE stb/stb_image_write.h)
        if(NOT GAUGE_STB_INCLUDE)
            list(FILTER generator_sources EXCLUDE REGEX "contact_sheet[.]cpp$")
        endif()
        add_executable(generate_pictures ${generator_sources})
        set_target_properties(generate_pictures PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON)
        if(GAUGE_STB_INCLUDE)
            target_include_directories(generate_pictures PRIVATE "${GAUGE_STB_INCLUDE}")
        else()
            target_compile_definitions(generate_pictures PRIVATE GAUGE_NO_CONTACT_SHEET)
            set(gauge_contact_sheet "")
        endif()
        set(generator generate_pictures)
    endif()

    set(copy_sheet "")
    if(NOT GAUGE_MODULES_ONLY AND gauge_contact_sheet)
        set(copy_sheet COMMAND ${CMAKE_COMMAND} -E copy "${gauge_contact_sheet}" "${GAUGE_DIST_DIR}/pictures.png")
    endif()
    add_custom_command(OUTPUT ${gauge_pictures} ${gauge_contact_sheet}
        COMMAND ${CMAKE_COMMAND} -E make_directory "${GAUGE_PICTURES_DIR}" "${GAUGE_DIST_DIR}"
        COMMAND "${generator}" "${GAUGE_PICTURES_DIR}"
        ${copy_sheet}
        DEPENDS "${generator}"
        COMMENT "Drawing the gauges' pictures"
        VERBATIM)
endif()
add_custom_target(gauge_pictures DEPENDS ${gauge_pictures})

foreach(module vor1 radalt)
    set_source_files_properties(resources/${module}/pictures.rc PROPERTIES
        INCLUDE_DIRECTORIES "${GAUGE_PICTURES_DIR}"
        OBJECT_DEPENDS "${gauge_pictures}")
    foreach(target ${module}_module ${module}_with_runtime)
        if(TARGET ${target})
            add_dependencies(${target} gauge_pictures)
        endif()
    endforeach()
endforeach()
