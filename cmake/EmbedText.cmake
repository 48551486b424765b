# cmake -DINPUT=FILE -DOUTPUT=FILE -DNAME=Name [-DNAMESPACE=gaugehost] -P EmbedText.cmake
#
# Writes a C++ source that holds one text file as gaugehost::tool::Name (its bytes, then a
# zero byte) and NameSize (its length), so that a document lives in one file and the tool prints
# it. Bytes, not a string literal: no compiler's limit on the length of a literal applies.
# NAMESPACE puts it in another namespace, for a text the library reads.
if(NOT NAMESPACE)
    set(NAMESPACE gaugehost::tool)
endif()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
file(WRITE "${OUTPUT}.new" "// Written by cmake/EmbedText.cmake from ${INPUT}; do not edit.
#include <cstddef>

namespace ${NAMESPACE} {

extern const unsigned char ${NAME}[] = {
${bytes}0};
extern const size_t ${NAME}Size = ${size};

}  // namespace ${NAMESPACE}
")
# Only a change of contents touches the output.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
