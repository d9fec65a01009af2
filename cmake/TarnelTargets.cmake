# Every library and test executable is made by these two functions, so the
# measures that keep the build cheap apply to all of them:
# - unity builds: the sources of a target are compiled in batches, so the
#   templates and inline functions they share are instantiated and generated
#   once per batch instead of once per file (TARNEL_UNITY, TARNEL_UNITY_BATCH);
# - precompiled headers: one for the libraries and one for the tests (with
#   GoogleTest), each compiled once and reused by every target (TARNEL_PCH);
# - less debug information and a faster linker: see TarnelBuildCost.cmake;
# - in optimized builds, the service's control plane built for size (a
#   precompiled header of its own, made with -Os): see TarnelBuildCost.cmake.
#
# A target whose files cannot share a batch says NO_UNITY (or a smaller
# UNITY_BATCH); a file that cannot is listed in NO_UNITY_SOURCES. A target that
# needs a header of its own in its precompiled header (for example Beast) gives
# PCH headers: it then gets a precompiled header of its own with those headers
# added to the common ones.

# Every file is compiled with -pthread (most get it from their libraries anyway),
# so that the shared precompiled headers match every target's macros.
add_compile_options(-pthread)
# Unoptimized builds compile Asio and Beast as libraries, in one source of
# tarnel_core (BoostSources.cpp), instead of in every file that includes them:
# their non-template functions are generated once, not again in every unit.
# Defined for every file, so that the precompiled headers and every target
# agree. Optimized builds keep them header-only, where the RPC path inlines them.
# They also declare the specialisations that most files use instantiated once,
# in the library that owns them (TARNEL_EXTERN_TEMPLATES, see
# tarnel_core/ExternTemplate.hpp).
if(NOT tarnel_optimized)
  add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION TARNEL_EXTERN_TEMPLATES)
endif()

option(TARNEL_UNITY "Compile the sources of each target in batches (unity build)" ON)
set(TARNEL_UNITY_BATCH 12 CACHE STRING "Sources per unity batch at most")
# Components whose files still clash when they share a batch (helpers of the
# same name in anonymous namespaces, `using namespace` in sources, macros):
# built file by file until the clashes are fixed.
set(TARNEL_UNITY_PENDING "" CACHE STRING "Components built file by file until their unity clashes are fixed")
option(TARNEL_PCH "Precompile the heavy library headers once and reuse them" ON)

# The headers nearly every file pays for: the standard library, Asio (the
# runtime and its coroutines), nlohmann (pulled in by the serde layer, through
# tarnel_core/Json.hpp, which declares its classes instantiated once), fmt.
# <emmintrin.h> comes first: GCC 12 rejects the SSE2 intrinsics of a file that
# includes it after a precompiled header without it ("the last argument must
# be an 8-bit immediate", seen with stb_image at -O0).
set(TARNEL_PCH_COMMON)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  list(APPEND TARNEL_PCH_COMMON <emmintrin.h>)
endif()
list(APPEND TARNEL_PCH_COMMON
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <optional>
  <string> <string_view> <unordered_map> <utility> <variant> <vector>
  <boost/asio.hpp> ${PROJECT_SOURCE_DIR}/tarnel_core/Json.hpp <fmt/format.h>)
set(TARNEL_PCH_TEST ${TARNEL_PCH_COMMON} <gtest/gtest.h>)

# The hosts of the shared precompiled headers: object libraries made of one
# empty file, compiled with the same flags as every target that reuses them.
function(tarnel_pch_host name)
  if(TARGET ${name})
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/generated/${name}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Host of a shared precompiled header.\n")
  endif()
  add_library(${name} OBJECT ${stub})
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

# Splits a target's unity sources into batches of at most `max` sources that
# differ in size by one at most (13 sources and 12: 7 and 6, not 12 and 1), so
# that the largest batch, which sets a job's memory and may end the build, is
# no larger than the target needs.
function(tarnel_balance_unity target max)
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.(c|cc|cpp|cxx)$")
      get_source_file_property(skip ${src} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT skip)
        math(EXPR count "${count} + 1")
      endif()
    endif()
  endforeach()
  if(count GREATER max)
    math(EXPR batches "(${count} + ${max} - 1) / ${max}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

function(tarnel_build_cost target)
  cmake_parse_arguments(ARG "NO_UNITY;TEST" "UNITY_BATCH" "PCH;NO_UNITY_SOURCES" ${ARGN})
  set(for_size OFF)
  if(NOT ARG_TEST)
    tarnel_built_for_size(for_size)
  endif()
  if(for_size)
    tarnel_optimize_for_size(${target})
  elseif(NOT ARG_TEST)
    tarnel_size_cold_sources(${target})
  endif()
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" component "${dir}")
  if(component IN_LIST TARNEL_UNITY_PENDING)
    set(ARG_NO_UNITY ON)
  endif()
  if(TARNEL_UNITY AND NOT ARG_NO_UNITY)
    if(NOT ARG_UNITY_BATCH)
      set(ARG_UNITY_BATCH ${TARNEL_UNITY_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_UNITY_BATCH})
    # Sources added later (target_sources) count too: the sizes are set once
    # the folder is read (a deferred call reads its arguments when it runs,
    # hence the values written into it now).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tarnel_balance_unity [[${target}]] [[${ARG_UNITY_BATCH}]])")
    # Coroutine frames of functions in a batch's unnamed namespaces trip this
    # warning once files share a translation unit; it says nothing about them.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    if(ARG_NO_UNITY_SOURCES)
      set_source_files_properties(${ARG_NO_UNITY_SOURCES} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  if(NOT TARNEL_PCH)
    if(ARG_PCH)
      target_precompile_headers(${target} PRIVATE ${ARG_PCH})
    endif()
    return()
  endif()
  if(ARG_TEST)
    set(host tarnel_pch_test)
    set(common ${TARNEL_PCH_TEST})
  else()
    set(host tarnel_pch_lib)
    set(common ${TARNEL_PCH_COMMON})
  endif()
  if(for_size)
    set(host ${host}_size)
  endif()
  # Headers a target asks for that the common set already holds cost nothing more.
  if(ARG_PCH)
    list(REMOVE_ITEM ARG_PCH ${common})
  endif()
  if(ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${common} ${ARG_PCH})
  else()
    # The host links what every target links (through tarnel_core), so that
    # the macros the headers test are defined alike.
    set(deps Boost::headers nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt Threads::Threads)
    if(ARG_TEST)
      list(APPEND deps GTest::gtest)
    endif()
    tarnel_pch_host(${host} ${deps})
    if(for_size)
      target_compile_options(${host} PRIVATE -Os)
    endif()
    if(NOT TARGET ${host}_ready)
      target_precompile_headers(${host} PRIVATE ${common})
      # The sum ccache hashes in place of the .gch (see PchSum.cmake).
      get_target_property(host_dir ${host} BINARY_DIR)
      set(pch_dir ${host_dir}/CMakeFiles/${host}.dir)
      add_custom_command(
        OUTPUT ${pch_dir}/cmake_pch.hxx.gch.sum
        COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DHEADER=${pch_dir}/cmake_pch.hxx
                -DOUT=${pch_dir}/cmake_pch.hxx.gch.sum -P ${PROJECT_SOURCE_DIR}/cmake/PchSum.cmake
        DEPENDS ${pch_dir}/cmake_pch.hxx.gch ${PROJECT_SOURCE_DIR}/cmake/PchSum.cmake
        COMMENT "Summing the headers of ${host}")
      add_custom_target(${host}_ready DEPENDS ${pch_dir}/cmake_pch.hxx.gch.sum)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    add_dependencies(${target} ${host}_ready)
    # A target that does not link these itself would see other macros than the
    # header was compiled with, and GCC would quietly parse every header again.
    target_link_libraries(${target} PRIVATE ${deps})
  endif()
endfunction()

# tarnel_add_library(name SOURCES ... DEPS ... [PCH header...] [NO_UNITY] [UNITY_BATCH n]
#                    [NO_UNITY_SOURCES file...])
function(tarnel_add_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "UNITY_BATCH" "SOURCES;DEPS;PCH;NO_UNITY_SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set(cost)
  if(ARG_NO_UNITY)
    list(APPEND cost NO_UNITY)
  endif()
  tarnel_build_cost(${name} ${cost} UNITY_BATCH ${ARG_UNITY_BATCH} PCH ${ARG_PCH}
                    NO_UNITY_SOURCES ${ARG_NO_UNITY_SOURCES})
endfunction()

# tarnel_add_test(name SOURCES ... DEPS ... [PCH header...] [TIMEOUT s] [SHARDS n] [NO_UNITY]
#                 [UNITY_BATCH n] [NO_UNITY_SOURCES file...])
# One executable per component. CTest runs every case once, in the whole
# executable (`name.Whole`), or split into n processes that run side by side
# (SHARDS n: `name.ShardIofN`), its cases shuffled in an order that differs
# from run to run (the seed is in the output, --gtest_random_seed=N repeats
# it). One case runs alone with `name --gtest_filter=Suite.Case`. How each
# kind of fault between cases is caught:
# - a case that leaves something in the process (an environment variable, the
#   working directory, a child still running) fails itself, in any order: the
#   main of every test executable checks each case for them
#   (testkit/Leftovers.hpp). A case that would pass only after
#   another one left such a thing finds nothing left to pass on, and one that
#   breaks a later case through them fails first.
# - a case that leaves or needs other state of the process (a static, a cache
#   of a library) meets the others in a new order at every run: run after the
#   case that leaves it, a broken case fails; run before the case it needs,
#   a dependent one fails.
# - a case that hangs stops its process once it has run TIMEOUT seconds
#   (default 120), naming the case.
set(TARNEL_WHOLE_TIMEOUT 1800 CACHE STRING "Seconds a whole test executable (or one shard) may run")
function(tarnel_add_test name)
  cmake_parse_arguments(ARG "NO_UNITY" "TIMEOUT;UNITY_BATCH;SHARDS" "SOURCES;DEPS;PCH;NO_UNITY_SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest tarnel_test_main)
  set(cost TEST)
  if(ARG_NO_UNITY)
    list(APPEND cost NO_UNITY)
  endif()
  tarnel_build_cost(${name} ${cost} UNITY_BATCH ${ARG_UNITY_BATCH} PCH ${ARG_PCH}
                    NO_UNITY_SOURCES ${ARG_NO_UNITY_SOURCES})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(env "TARNEL_TEST_CASE_TIMEOUT=${ARG_TIMEOUT}")
  # The sharded runs start first: their executables are the longest (a later
  # run orders every test by the times of the last one instead).
  if(ARG_SHARDS)
    foreach(i RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${i} - 1")
      add_test(NAME ${name}.Shard${i}of${ARG_SHARDS} COMMAND ${name} --gtest_shuffle)
      set_tests_properties(${name}.Shard${i}of${ARG_SHARDS} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
        TIMEOUT ${TARNEL_WHOLE_TIMEOUT} COST 2000 LABELS whole)
    endforeach()
  else()
    add_test(NAME ${name}.Whole COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name}.Whole PROPERTIES ENVIRONMENT "${env}"
      TIMEOUT ${TARNEL_WHOLE_TIMEOUT} COST 1000 LABELS whole)
  endif()
endfunction()
