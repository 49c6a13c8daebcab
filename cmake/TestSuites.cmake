# Run by CTest (a TEST_INCLUDE_FILES entry that tn_add_test writes): registers one test per
# GoogleTest suite of a test program. Starting a test program costs more than most of its cases
# (0.2-0.7 CPU-s under ASan), so a suite runs in one process; a failure still names its case in
# the output ("[  FAILED  ] Suite.Case"). The program's list of suites is read again only when the
# program (or this script) is newer than the list. CTest reads every program's include in one
# scope, so the work happens in blocks that leave nothing behind for the next program.
#
# In: TN_PROGRAM TN_NAME TN_LAUNCHER TN_WORKDIR TN_TIMEOUT TN_LABELS TN_LIST
cmake_policy(VERSION 3.25)

# A placeholder that fails in the program's stead carries its labels, so a run of some labels
# still meets it.
function(tn_placeholder_test name)
  add_test("${name}" ${ARGN})
  if(TN_LABELS)
    set_tests_properties("${name}" PROPERTIES LABELS "${TN_LABELS}")
  endif()
endfunction()

if(NOT EXISTS "${TN_PROGRAM}")
  tn_placeholder_test("${TN_NAME}_NOT_BUILT" "${TN_NAME}_NOT_BUILT")
  return()
endif()

block()
if(NOT EXISTS "${TN_LIST}" OR "${TN_PROGRAM}" IS_NEWER_THAN "${TN_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${TN_LIST}")
  execute_process(COMMAND ${TN_LAUNCHER} "${TN_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${TN_WORKDIR}" TIMEOUT 120
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  # A program that cannot list its suites is one failing test that shows why, and the other
  # programs still run. The kept list stays as it was, so the next run asks again.
  if(NOT status EQUAL 0)
    string(STRIP "${listing}${errors}" listing)
    string(REPLACE "\n" "\n    " listing "${listing}")
    # Whole, as another run's placeholder may be showing it; a leftover is harmless once the
    # program lists again, as no test points at it.
    file(WRITE "${TN_LIST}.failed.tmp" "${TN_PROGRAM} --gtest_list_tests failed (${status}):\n    ${listing}\n")
    file(RENAME "${TN_LIST}.failed.tmp" "${TN_LIST}.failed")
    tn_placeholder_test("${TN_NAME}_NOT_LISTED" /bin/sh -c [[cat "$0" && false]] "${TN_LIST}.failed")
    return()
  endif()
  # "Suite.  # TypeParam = ..." opens a suite; "  Case  # GetParam() = ..." is one of its cases.
  set(suites)
  set(suite)
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      set(case "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT case MATCHES "^DISABLED_")
        list(APPEND suites "${suite}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(text "")
  foreach(suite IN LISTS suites)
    string(APPEND text "${suite}\n")
  endforeach()
  # Whole or not at all: another ctest run may read it meanwhile.
  file(WRITE "${TN_LIST}.tmp" "${text}")
  file(RENAME "${TN_LIST}.tmp" "${TN_LIST}")
endif()
endblock()

# A suite's timeout is a case's: the slowest suite takes a tenth of it, and a hang ends as soon.
block()
file(STRINGS "${TN_LIST}" suites)
foreach(suite IN LISTS suites)
  set(test "${TN_NAME}:${suite}")
  add_test("${test}" ${TN_LAUNCHER} "${TN_PROGRAM}" "--gtest_filter=${suite}.*")
  set_tests_properties("${test}" PROPERTIES WORKING_DIRECTORY "${TN_WORKDIR}" TIMEOUT "${TN_TIMEOUT}")
  if(TN_LABELS)
    set_tests_properties("${test}" PROPERTIES LABELS "${TN_LABELS}")
  endif()
endforeach()
endblock()
