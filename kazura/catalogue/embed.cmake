# Writes OUTPUT, a C++ source that holds each file of INPUTS as the
# std::string_view of the same place in NAMES:
#   cmake -DOUTPUT=out.cpp "-DNAMES=a;b" "-DINPUTS=a.js;b.css" -P embed.cmake
# Every page carries them, so they go in without the lines' indentation,
# the comments (a script's lines that are comments alone) and the blank
# lines: no string in them runs over a line, so none loses a byte.
set(source "// Generated from ${INPUTS}; edit those files instead.\n")
string(APPEND source "#include \"kazura/catalogue/catalogue_assets.h\"\n\nnamespace catalogue {\nnamespace {\n\n")
set(views "")
foreach(name input IN ZIP_LISTS NAMES INPUTS)
    file(READ "${input}" text)
    string(REGEX REPLACE "\n[ ]+" "\n" text "${text}")
    if(input MATCHES "\\.js$")
        string(REGEX REPLACE "\n//[^\n]*" "" text "${text}")
    else()
        string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
    endif()
    string(REGEX REPLACE "\n\n+" "\n" text "${text}")
    string(REGEX REPLACE "^\n+" "" text "${text}")
    file(WRITE "${OUTPUT}.text" "${text}")
    file(READ "${OUTPUT}.text" hex HEX)
    file(REMOVE "${OUTPUT}.text")
    string(LENGTH "${hex}" hex_length)
    math(EXPR length "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND source "const unsigned char ${name}_bytes[${length} + 1] = {\n${bytes}0};\n\n")
    string(APPEND views "const std::string_view ${name}(reinterpret_cast<const char*>(${name}_bytes), ${length});\n")
endforeach()
string(APPEND source "}  // namespace\n\n${views}\n}  // namespace catalogue\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
