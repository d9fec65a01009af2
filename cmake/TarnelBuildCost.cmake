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
