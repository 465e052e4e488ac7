# Compiles a probe source with one PROBE and checks the outcome: PASS when
# the case must compile; otherwise the compiler must refuse it, naming FAULT
# (a text its message holds). FLAGS (items joined by "|") are added to the
# compiler's command; a CXX of NOTFOUND skips the case.
if(CXX MATCHES "NOTFOUND$")
  message("SKIPPED: no compiler for this probe")
  return()
endif()
string(REPLACE "|" ";" flags "${FLAGS}")
execute_process(
  COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} -I${SRC} -DPROBE=${PROBE} ${PROBE_SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(FAULT STREQUAL "PASS")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "probe ${PROBE}, which must compile, did not:\n${out}")
  endif()
else()
  if(status EQUAL 0)
    message(FATAL_ERROR "probe ${PROBE}, which must be refused, compiled")
  endif()
  string(FIND "${out}" "${FAULT}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the compiler refused probe ${PROBE} without naming \"${FAULT}\":\n${out}")
  endif()
endif()
