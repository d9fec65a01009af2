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
