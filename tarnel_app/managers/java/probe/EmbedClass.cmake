# cmake -DINPUT=<class file> -DOUTPUT=<cpp file> -P EmbedClass.cmake
# Writes the bytes of INPUT as the array behind java_check_class().
file(READ "${INPUT}" hex HEX)
if(NOT hex MATCHES "^cafebabe")
  message(FATAL_ERROR "${INPUT} is not a Java class file")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from JavaCheck.java at build time.
#include \"tarnel_app/managers/java/probe/JavaCheckClass.hpp\"

namespace tarnel::java {
namespace {
const unsigned char kBytes[] = {
    ${bytes}0x00};
}  // namespace

std::string_view java_check_class() {
    return std::string_view(reinterpret_cast<const char*>(kBytes), sizeof(kBytes) - 1);
}

}  // namespace tarnel::java
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
