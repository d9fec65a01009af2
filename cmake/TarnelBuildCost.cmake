# Build-wide measures that keep the build cheap (the per-target ones are in
# TarnelTargets.cmake).

# Debug information. Debug builds with the sanitizers keep line tables only
# (-g1): their reports still name the function, file and line of every frame,
# while the objects shrink and compile and link faster. "full" restores -g.
set(TARNEL_DEBUG_INFO "auto" CACHE STRING "Debug information of Debug builds: auto (lines with the sanitizers), lines, full")
set_property(CACHE TARNEL_DEBUG_INFO PROPERTY STRINGS auto lines full)
set(debug_info ${TARNEL_DEBUG_INFO})
if(debug_info STREQUAL "auto")
  if(TARNEL_SANITIZE)
    set(debug_info lines)
  else()
    set(debug_info full)
  endif()
endif()
if(debug_info STREQUAL "lines")
  string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
endif()

set(tarnel_optimized OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(tarnel_optimized ON)
endif()

# Whether a program linked with the given options and packed relative relocations
# (DT_RELR: a bitmap instead of 24 bytes for each pointer the loader adjusts)
# starts: glibc refuses one that does not also name its version
# GLIBC_ABI_DT_RELR, which mold 1.10 leaves out and GNU ld 2.38 and later adds.
include(CheckCXXSourceRuns)
function(tarnel_relr_starts out)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN} LINKER:-z,pack-relative-relocs)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_runs("const char* volatile text = \"x\";\nint main() { return text[0] == 'x' ? 0 : 1; }" ${out})
endfunction()

# The linker: mold when it is installed (scripts/setup.sh installs it), else
# the compiler's default. Optimized builds pack the relative relocations and
# take the compiler's default linker when mold cannot (auto).
set(TARNEL_LINKER "auto" CACHE STRING "Linker: auto (mold when found), mold, default")
set_property(CACHE TARNEL_LINKER PROPERTY STRINGS auto mold default)
set(tarnel_packs_relocs OFF)
if(NOT TARNEL_LINKER STREQUAL "default")
  find_program(TARNEL_MOLD mold)
  if(TARNEL_MOLD)
    set(tarnel_mold ON)
  elseif(TARNEL_LINKER STREQUAL "mold")
    message(FATAL_ERROR "TARNEL_LINKER=mold but mold is not installed")
  endif()
endif()
if(tarnel_optimized AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  if(tarnel_mold)
    tarnel_relr_starts(TARNEL_MOLD_PACKS_RELOCS -fuse-ld=mold)
    if(TARNEL_MOLD_PACKS_RELOCS)
      set(tarnel_packs_relocs ON)
    elseif(TARNEL_LINKER STREQUAL "auto")
      tarnel_relr_starts(TARNEL_DEFAULT_PACKS_RELOCS)
      if(TARNEL_DEFAULT_PACKS_RELOCS)
        set(tarnel_mold OFF)
        set(tarnel_packs_relocs ON)
      endif()
    endif()
  else()
    tarnel_relr_starts(TARNEL_DEFAULT_PACKS_RELOCS)
    set(tarnel_packs_relocs ${TARNEL_DEFAULT_PACKS_RELOCS})
  endif()
endif()
if(tarnel_mold)
  add_link_options(-fuse-ld=mold)
endif()
if(tarnel_packs_relocs)
  add_link_options(LINKER:-z,pack-relative-relocs)
endif()

# GCC's garbage collector. By default it collects once its heap passes 128 MiB,
# and the large batches of the sanitized build spend a tenth of their time
# collecting; letting the heap reach 1 GiB first saves that for a few hundred
# MiB more per job (the largest job stays under 2.5 GiB). 0 keeps GCC's default.
set(TARNEL_GCC_GC_HEAP_KB 1048576 CACHE STRING "GCC's ggc-min-heapsize in KiB (0: the compiler's default)")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND TARNEL_GCC_GC_HEAP_KB GREATER 0)
  add_compile_options(--param=ggc-min-heapsize=${TARNEL_GCC_GC_HEAP_KB})
endif()

# Disk use. The sanitized build links some thirty test programs, each holding
# its own copy of the libraries it tests; static libraries are thin archives
# (they name their objects instead of copying them) and the linked programs'
# debug sections are compressed, so the build folder takes about a third less.
option(TARNEL_COMPACT_BUILD "Thin static libraries and compressed debug sections in linked programs" ON)
if(TARNEL_COMPACT_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
  add_link_options($<$<CONFIG:Debug>:LINKER:--compress-debug-sections=zlib>)
endif()

# Size of the optimized program. Every function and object gets a section of
# its own, so the linker drops what nothing reaches (the relative relocations
# are packed, see above). The service's control plane (the procedure
# registrations, the managers' orchestration, the serde instances of their
# records) runs rarely and is built for size; the libraries below it and the
# hot paths of the service (TARNEL_SPEED_PATHS: the HTTP server, the RPC
# transport, the game-log search and parser, the files of the instance
# library's start-up scan) keep the build type's optimization.
option(TARNEL_SIZE_CONTROL_PLANE "Optimized builds: the service's control plane is built for size (-Os)" ON)
set(TARNEL_SPEED_PATHS tarnel_app/http tarnel_app/api/rpc tarnel_app/managers/launch/logs
    tarnel_app/managers/instance/Scan.cpp tarnel_app/managers/instance/AddInstance.cpp
    tarnel_app/managers/instance/InstanceFolder.cpp tarnel_app/managers/instance/schema/InstanceConfig.cpp
    CACHE STRING "Folders and sources of tarnel_app built for speed when the control plane is built for size")
# Sources of the libraries below the control plane that run once at start-up
# (the schema's description, its migrations, the repair of damaged values,
# the seeding) or decode the mod platforms' answers are built for size too.
set(TARNEL_SIZE_PATHS tarnel_repos/engine/Schema.cpp tarnel_repos/engine/SchemaTables.cpp
    tarnel_repos/engine/RepairDamage.cpp tarnel_repos/migrations tarnel_repos/Seeding.cpp
    tarnel_repos/DefaultGroups.cpp tarnel_repos/DatabaseManager.cpp tarnel_platforms
    CACHE STRING "Sources outside tarnel_app built for size when the control plane is built for size")
if(tarnel_optimized AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(LINKER:--gc-sections)
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" tarnel_config)
string(REGEX MATCH "-O[0-9sgz]*" tarnel_speed_level "${CMAKE_CXX_FLAGS_${tarnel_config}}")

# Whether `rel` (a path relative to the project) is, or lies in, one of
# TARNEL_SPEED_PATHS.
function(tarnel_speed_path rel out)
  tarnel_path_in("${rel}" TARNEL_SPEED_PATHS in)
  set(${out} ${in} PARENT_SCOPE)
endfunction()

# Whether `rel` is, or lies in, one of the paths of the list named `list`.
function(tarnel_path_in rel list out)
  set(${out} OFF PARENT_SCOPE)
  foreach(path IN LISTS ${list})
    string(FIND "${rel}/" "${path}/" at)
    if(at EQUAL 0)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Whether the library in the current folder is built for size (-Os).
function(tarnel_built_for_size out)
  set(${out} OFF PARENT_SCOPE)
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT tarnel_optimized OR NOT TARNEL_SIZE_CONTROL_PLANE OR NOT dir MATCHES "^tarnel_app(/|$)")
    return()
  endif()
  tarnel_speed_path("${dir}" speed)
  if(NOT speed)
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# Compiles the sources of `target` that lie in the paths of the list named
# `list` at `level`, without the precompiled header (made at the target's
# level) and so outside the unity batches.
function(tarnel_sources_at_level target list level)
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE abs)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    tarnel_path_in("${rel}" ${list} in)
    if(in)
      set_property(SOURCE ${src} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${level})
      set_property(SOURCE ${src} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Applied by tarnel_build_cost to a library built for size: -Os, and its
# sources in TARNEL_SPEED_PATHS at the build type's level.
function(tarnel_optimize_for_size target)
  target_compile_options(${target} PRIVATE -Os)
  if(tarnel_speed_level)
    tarnel_sources_at_level(${target} TARNEL_SPEED_PATHS ${tarnel_speed_level})
  endif()
endfunction()

# Applied by tarnel_build_cost to a library kept at speed: its sources in
# TARNEL_SIZE_PATHS at -Os.
function(tarnel_size_cold_sources target)
  if(tarnel_optimized AND TARNEL_SIZE_CONTROL_PLANE)
    tarnel_sources_at_level(${target} TARNEL_SIZE_PATHS -Os)
  endif()
endfunction()
