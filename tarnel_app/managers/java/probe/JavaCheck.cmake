# The probe class: compiled from JavaCheck.java for class file version 52 (Java
# 8) when a JDK is present, and embedded into the service. Without a JDK the
# embedded class is empty and every probe fails with a clear error.
# Sets TARNEL_JAVA_CHECK_SOURCE to the generated source file.
set(_probe_dir "${CMAKE_CURRENT_LIST_DIR}")
set(_probe_out "${CMAKE_CURRENT_BINARY_DIR}/java_check")
set(TARNEL_JAVA_CHECK_SOURCE "${_probe_out}/JavaCheckClass.cpp")
find_program(TARNEL_JAVAC javac)
if(TARNEL_JAVAC)
  add_custom_command(
    OUTPUT "${_probe_out}/JavaCheck.class"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_probe_out}"
    COMMAND "${TARNEL_JAVAC}" --release 8 -Xlint:-options -d "${_probe_out}" "${_probe_dir}/JavaCheck.java"
    DEPENDS "${_probe_dir}/JavaCheck.java"
    COMMENT "Compiling the Java probe class")
  add_custom_command(
    OUTPUT "${TARNEL_JAVA_CHECK_SOURCE}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${_probe_out}/JavaCheck.class -DOUTPUT=${TARNEL_JAVA_CHECK_SOURCE}
            -P "${_probe_dir}/EmbedClass.cmake"
    DEPENDS "${_probe_out}/JavaCheck.class" "${_probe_dir}/EmbedClass.cmake")
else()
  message(WARNING "javac not found: the Java probe class is not built and Java runtimes cannot be checked")
  add_custom_command(
    OUTPUT "${TARNEL_JAVA_CHECK_SOURCE}"
    COMMAND "${CMAKE_COMMAND}" -DOUTPUT=${TARNEL_JAVA_CHECK_SOURCE} -P "${_probe_dir}/EmbedClass.cmake"
    DEPENDS "${_probe_dir}/EmbedClass.cmake")
endif()
