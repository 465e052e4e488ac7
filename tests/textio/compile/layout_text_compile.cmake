# Compiles the probe source with one PROBE and checks the outcome: PASS when
# the layout is well formed; otherwise the compiler must refuse it, naming
# FAULT (a text its message holds).
execute_process(
  COMMAND ${CXX} -std=c++20 -fsyntax-only -I${SRC} -DPROBE=${PROBE} ${PROBE_SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(FAULT STREQUAL "PASS")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "a well-formed layout did not compile:\n${out}")
  endif()
else()
  if(status EQUAL 0)
    message(FATAL_ERROR "a malformed layout (probe ${PROBE}) compiled")
  endif()
  string(FIND "${out}" "${FAULT}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the compiler refused probe ${PROBE} without naming \"${FAULT}\":\n${out}")
  endif()
endif()
