# Runs the one-thread search bench and compares its evaluation count with the
# value pinned in bench/signature.txt.
#   cmake -DCLI=<kelvra-cli> -DHOME=<program folder> -DSIGNATURE=<file> -P bench_signature.cmake
file(STRINGS "${SIGNATURE}" pinned REGEX "^[0-9]+$")
list(LENGTH pinned count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${SIGNATURE} must hold exactly one line with the evaluation count")
endif()

execute_process(COMMAND "${CLI}" bench --threads 1 --home "${HOME}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kelvra-cli bench failed (${rc}): ${err}")
endif()
if(NOT out MATCHES "bench nodes ([0-9]+) ")
  message(FATAL_ERROR "no summary line in the bench output:\n${out}")
endif()
set(nodes "${CMAKE_MATCH_1}")
if(NOT nodes STREQUAL pinned)
  message(FATAL_ERROR "bench evaluation count ${nodes} differs from ${pinned} in ${SIGNATURE}; "
                      "a change that alters the search updates the file and says why\n${out}")
endif()
message(STATUS "bench evaluation count ${nodes} as pinned")
