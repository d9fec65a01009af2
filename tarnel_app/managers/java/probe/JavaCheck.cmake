# The probe class: compiled from JavaCheck.java for class file version 52 (Java
# 8) and embedded into the service. Building needs a JDK: a service without the
# class could check no Java runtime, and start-up would then mark every known
# runtime invalid. Sets TARNEL_JAVA_CHECK_SOURCE to the generated source file.
set(_probe_dir "${CMAKE_CURRENT_LIST_DIR}")
set(_probe_out "${CMAKE_CURRENT_BINARY_DIR}/java_check")
set(TARNEL_JAVA_CHECK_SOURCE "${_probe_out}/JavaCheckClass.cpp")
find_program(TARNEL_JAVAC javac)
if(TARNEL_JAVAC)
  execute_process(COMMAND "${TARNEL_JAVAC}" -version RESULT_VARIABLE _javac_status OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT TARNEL_JAVAC OR NOT _javac_status EQUAL 0)
  message(FATAL_ERROR "No working javac (found: '${TARNEL_JAVAC}'). Building needs a JDK for the Java probe class: "
                      "run scripts/setup.sh (it installs openjdk-17-jdk-headless) or point -DTARNEL_JAVAC= at a javac.")
endif()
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
