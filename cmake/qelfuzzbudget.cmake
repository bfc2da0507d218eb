# Runs one fuzz target for a fixed time, starting from its seed corpus:
#   cmake -DTARGET=<program> -DCORPUS=<seed dir> -DWORK=<dir> -DBUDGET=<seconds> -P qelfuzzbudget.cmake
# New inputs go into WORK (emptied first, so each run starts from the seeds
# and the build tree does not grow from run to run); the seed corpus in the
# source tree is only read. A crash leaves its input in WORK and fails.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/new")
execute_process(
  COMMAND "${TARGET}" -max_total_time=${BUDGET} -timeout=60 -artifact_prefix=${WORK}/
          -print_final_stats=1 "${WORK}/new" "${CORPUS}"
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} failed (${rc}); the input is in ${WORK}")
endif()
