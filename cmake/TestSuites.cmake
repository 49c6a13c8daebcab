# Run by CTest (a TEST_INCLUDE_FILES entry that tn_add_test writes): registers one test per
# GoogleTest suite of a test program. Starting a test program costs more than most of its cases
# (0.2-0.7 CPU-s under ASan), so a suite runs in one process; a failure still names its case in
# the output ("[  FAILED  ] Suite.Case"). The program's list of cases is read again only when the
# program is newer than the list.
#
# In: TN_PROGRAM TN_NAME TN_LAUNCHER TN_WORKDIR TN_TIMEOUT TN_LABELS TN_LIST
cmake_policy(VERSION 3.25)

if(NOT EXISTS "${TN_PROGRAM}")
  add_test("${TN_NAME}_NOT_BUILT" "${TN_NAME}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${TN_LIST}" OR "${TN_PROGRAM}" IS_NEWER_THAN "${TN_LIST}")
  execute_process(COMMAND ${TN_LAUNCHER} "${TN_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${TN_WORKDIR}" TIMEOUT 120
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE "\n" "\n    " listing "${listing}${errors}")
    message(FATAL_ERROR "${TN_PROGRAM} --gtest_list_tests failed (${status}):\n    ${listing}")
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
        string(MAKE_C_IDENTIFIER "${suite}" id)
        list(APPEND "cases_${id}" "${case}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(text "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" id)
    string(APPEND text "[==[${suite}]==] [==[${cases_${id}}]==]\n")
  endforeach()
  file(WRITE "${TN_LIST}" "${text}")
endif()

macro(tn_register test filter timeout)
  add_test("${test}" ${TN_LAUNCHER} "${TN_PROGRAM}" "--gtest_filter=${filter}")
  set_tests_properties("${test}" PROPERTIES WORKING_DIRECTORY "${TN_WORKDIR}" TIMEOUT "${timeout}")
  if(TN_LABELS)
    set_tests_properties("${test}" PROPERTIES LABELS "${TN_LABELS}")
  endif()
endmacro()

# A suite's timeout is its cases' up to three times over: a hang still ends, and a long suite on
# a busy two-core machine does not.
file(STRINGS "${TN_LIST}" entries)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^\\[==\\[(.*)\\]==\\] \\[==\\[(.*)\\]==\\]$")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  list(LENGTH CMAKE_MATCH_2 count)
  if(count GREATER 3)
    set(count 3)
  endif()
  math(EXPR timeout "${TN_TIMEOUT} * ${count}")
  set(test "${TN_NAME}:${suite}")
  add_test("${test}" ${TN_LAUNCHER} "${TN_PROGRAM}" "--gtest_filter=${suite}.*")
  set_tests_properties("${test}" PROPERTIES WORKING_DIRECTORY "${TN_WORKDIR}" TIMEOUT "${timeout}")
  if(TN_LABELS)
    set_tests_properties("${test}" PROPERTIES LABELS "${TN_LABELS}")
  endif()
endforeach()
