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

# The linker: mold when it is installed (scripts/setup.sh installs it), else
# the compiler's default.
set(TARNEL_LINKER "auto" CACHE STRING "Linker: auto (mold when found), mold, default")
set_property(CACHE TARNEL_LINKER PROPERTY STRINGS auto mold default)
if(NOT TARNEL_LINKER STREQUAL "default")
  find_program(TARNEL_MOLD mold)
  if(TARNEL_MOLD)
    set(tarnel_mold ON)
    add_link_options(-fuse-ld=mold)
  elseif(TARNEL_LINKER STREQUAL "mold")
    message(FATAL_ERROR "TARNEL_LINKER=mold but mold is not installed")
  endif()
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
# its own, so the linker drops what nothing reaches, and mold folds functions
# whose code is identical (template instances that differ only in type). The
# service's control plane (the procedure registrations, the managers'
# orchestration, the serde instances of their records) runs rarely and is
# built for size; the libraries below it and the hot paths of the service
# (TARNEL_SPEED_FOLDERS: the HTTP server, the RPC transport, the game-log
# search and parser, the instance library with its start-up scan) keep the
# build type's optimization.
option(TARNEL_SIZE_CONTROL_PLANE "Optimized builds: the service's control plane is built for size (-Os)" ON)
set(TARNEL_SPEED_FOLDERS tarnel_app/http tarnel_app/api/rpc tarnel_app/managers/launch/logs
    tarnel_app/managers/instance
    CACHE STRING "Folders of tarnel_app built for speed when the control plane is built for size")
set(tarnel_optimized OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(tarnel_optimized ON)
endif()
if(tarnel_optimized AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(LINKER:--gc-sections)
  if(tarnel_mold)
    add_link_options(LINKER:--icf=safe)
  endif()
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" tarnel_config)
string(REGEX MATCH "-O[0-9sgz]*" tarnel_speed_level "${CMAKE_CXX_FLAGS_${tarnel_config}}")

# Whether the library in the current folder is built for size (-Os).
function(tarnel_built_for_size out)
  set(${out} OFF PARENT_SCOPE)
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT tarnel_optimized OR NOT TARNEL_SIZE_CONTROL_PLANE OR NOT dir MATCHES "^tarnel_app(/|$)")
    return()
  endif()
  foreach(folder IN LISTS TARNEL_SPEED_FOLDERS)
    if(dir STREQUAL folder OR dir MATCHES "^${folder}/")
      return()
    endif()
  endforeach()
  set(${out} ON PARENT_SCOPE)
endfunction()

# Applied by tarnel_build_cost to a library built for size: -Os, and its
# sources in TARNEL_SPEED_FOLDERS at the build type's level, compiled without
# the precompiled header, which is made for -Os.
function(tarnel_optimize_for_size target)
  target_compile_options(${target} PRIVATE -Os)
  if(NOT tarnel_speed_level)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE abs)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    foreach(folder IN LISTS TARNEL_SPEED_FOLDERS)
      if(rel MATCHES "^${folder}/")
        set_property(SOURCE ${src} TARGET_DIRECTORY ${target} APPEND PROPERTY
                     COMPILE_OPTIONS ${tarnel_speed_level})
        set_property(SOURCE ${src} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
