# `gaugehost new`: the project template (templates/gauge/), the framework, the module linker
# script and the LLVM toolchain file, embedded into gaugehost at build time, so that the
# project it writes holds the framework of this very tree; and `new --panel`'s template
# (templates/panel/).
file(GLOB_RECURSE template_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/templates/gauge
    ${CMAKE_SOURCE_DIR}/templates/gauge/*)
set(manifest "")
set(embedded "")
foreach(f IN LISTS template_files)
    string(APPEND manifest "${f}|${CMAKE_SOURCE_DIR}/templates/gauge/${f}\n")
    list(APPEND embedded ${CMAKE_SOURCE_DIR}/templates/gauge/${f})
endforeach()
foreach(f compiler.h gauge_records.h lifecycle.h module_linkage.h module_linkage.cpp panel_services.h service_slots.h)
    string(APPEND manifest "framework/${f}|${CMAKE_SOURCE_DIR}/framework/${f}\n")
    list(APPEND embedded ${CMAKE_SOURCE_DIR}/framework/${f})
endforeach()
foreach(f gauge_module.ld llvm-msvc-i686.cmake)
    string(APPEND manifest "cmake/${f}|${CMAKE_SOURCE_DIR}/cmake/${f}\n")
    list(APPEND embedded ${CMAKE_SOURCE_DIR}/cmake/${f})
endforeach()

set(template_manifest ${CMAKE_CURRENT_BINARY_DIR}/new_template.manifest)
file(CONFIGURE OUTPUT ${template_manifest} CONTENT "${manifest}")
set(template_source ${CMAKE_CURRENT_BINARY_DIR}/new_template.cpp)
add_custom_command(OUTPUT ${template_source}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${template_manifest} -DOUTPUT=${template_source}
        -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${embedded} ${template_manifest} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding the gauge project template"
    VERBATIM)

file(GLOB_RECURSE panel_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/templates/panel
    ${CMAKE_SOURCE_DIR}/templates/panel/*)
set(panel_manifest_text "")
set(panel_embedded "")
foreach(f IN LISTS panel_files)
    string(APPEND panel_manifest_text "${f}|${CMAKE_SOURCE_DIR}/templates/panel/${f}\n")
    list(APPEND panel_embedded ${CMAKE_SOURCE_DIR}/templates/panel/${f})
endforeach()
set(panel_manifest ${CMAKE_CURRENT_BINARY_DIR}/new_panel_template.manifest)
# Written as it is, not configured: the template's file names hold @NAME@.
file(WRITE ${panel_manifest}.new "${panel_manifest_text}")
file(COPY_FILE ${panel_manifest}.new ${panel_manifest} ONLY_IF_DIFFERENT)
set(panel_source ${CMAKE_CURRENT_BINARY_DIR}/new_panel_template.cpp)
add_custom_command(OUTPUT ${panel_source}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${panel_manifest} -DOUTPUT=${panel_source} -DTABLE=PanelTemplate
        -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${panel_embedded} ${panel_manifest} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding the panel project template"
    VERBATIM)
# new.cpp and new_pictures.cpp come with the rest of tool/.
target_sources(gaugehost PRIVATE ${template_source} ${panel_source})
