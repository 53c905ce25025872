# Runs a fuzzer for a bounded time from a fresh corpus seeded by SEEDER; any crash, leak, hang
# or sanitizer report fails the test, and the input that caused it is kept under WORK.
file(REMOVE_RECURSE ${WORK}/corpus ${WORK}/seeds)
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/seeds)
execute_process(COMMAND ${SEEDER} ${WORK}/seeds RESULT_VARIABLE seeded)
if(NOT seeded EQUAL 0)
  message(FATAL_ERROR "writing the seed corpus failed")
endif()
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
                        -max_len=65536 -print_final_stats=1 -artifact_prefix=${WORK}/
                        ${WORK}/corpus ${WORK}/seeds
                RESULT_VARIABLE fuzzed)
if(NOT fuzzed EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a failing input (exit ${fuzzed}); see ${WORK}/")
endif()
