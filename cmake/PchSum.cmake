# Writes OUT: a SHA-256 over the contents of every header the precompiled
# header HEADER includes (as the compiler CXX finds them). ccache hashes this
# sum instead of the .gch itself (pch_external_checksum): the .gch holds the
# absolute paths of its build folder, the sum does not, so clones of the
# project in other folders reuse each other's objects.
execute_process(
  COMMAND ${CXX} -std=c++20 -pthread -M -x c++-header ${HEADER}
  OUTPUT_VARIABLE deps
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Could not list the headers of ${HEADER}")
endif()
string(REGEX REPLACE "\\\\\n" " " deps "${deps}")
string(REGEX REPLACE "^[^:]*:" "" deps "${deps}")
separate_arguments(files UNIX_COMMAND "${deps}")
list(REMOVE_ITEM files "${HEADER}")
list(SORT files)
set(all "")
foreach(f IN LISTS files)
  file(SHA256 "${f}" h)
  string(APPEND all "${h}\n")
endforeach()
string(SHA256 sum "${all}")
file(WRITE "${OUT}" "${sum}\n")
