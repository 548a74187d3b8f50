# Writes a C++ source that holds a text file as a character array, so that data
# shipped with the program need no install path at run time.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNCTION=name -DHEADER=engine/... -P EmbedText.cmake
# The function is defined in namespace ge and returns std::string_view.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexlen)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the array into lines of 16 bytes so the file stays readable by tools.
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n  " bytes "${bytes}")
math(EXPR size "${hexlen} / 2")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#include \"${HEADER}\"\n\nnamespace ge {\nnamespace {\nconstexpr char kText[] = {\n  ${bytes}'\\0'};\n}  // namespace\n\nstd::string_view ${FUNCTION}() { return {kText, ${size}}; }\n\n}  // namespace ge\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
