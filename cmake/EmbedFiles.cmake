# cmake -DMANIFEST=FILE -DOUTPUT=FILE [-DTABLE=Name] -P EmbedFiles.cmake
#
# Writes a C++ source that holds the files the manifest names, one "project-path|source-file"
# line each, as a table of host/tool/new_template.h: TABLE's Files and FileCount (default
# Template, the gauge project's: TemplateFiles). Bytes, not string literals: no compiler's
# limit on the length of a literal applies.
if(NOT TABLE)
    set(TABLE Template)
endif()
file(STRINGS "${MANIFEST}" entries)
set(arrays "")
set(table "")
set(i 0)
foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 path)
    list(GET pair 1 source)
    file(READ "${source}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
    string(APPEND arrays "const unsigned char File${i}[] = {\n${bytes}};\n")
    string(APPEND table "    {\"${path}\", File${i}, sizeof File${i}},\n")
    math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Written by cmake/EmbedFiles.cmake from ${MANIFEST}; do not edit.
#include \"tool/new_template.h\"

namespace gaugehost::tool {

namespace {
${arrays}}  // namespace

const TemplateFile ${TABLE}Files[] = {
${table}};
const size_t ${TABLE}FileCount = ${i};

}  // namespace gaugehost::tool
")
# Only a change of contents touches the output, so an unchanged template rebuilds nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
