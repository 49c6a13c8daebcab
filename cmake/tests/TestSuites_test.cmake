# cmake -DWORK=folder -P TestSuites_test.cmake: registers the suites of a stand-in test program,
# with CTest's add_test and set_tests_properties recorded instead, and checks what was registered.
cmake_minimum_required(VERSION 3.25)

# The script registers from inside blocks, so the record is a global property.
function(add_test name)
  list(JOIN ARGN " " command)
  set_property(GLOBAL APPEND_STRING PROPERTY registered "${name}: ${command}\n")
endfunction()
function(set_tests_properties name)
  math(EXPR last "${ARGC} - 1")
  foreach(key RANGE 2 ${last} 2)
    math(EXPR value "${key} + 1")
    set_property(GLOBAL APPEND_STRING PROPERTY registered "${name} ${ARGV${key}}=${ARGV${value}}\n")
  endforeach()
endfunction()
macro(register)
  set_property(GLOBAL PROPERTY registered "")
  include("${script}")
  get_property(registered GLOBAL PROPERTY registered)
endmacro()

function(expect what got want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${what}:\n--- got\n${got}--- wanted\n${want}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(TN_PROGRAM "${WORK}/fake_tests")
set(TN_NAME fake_tests)
set(TN_LAUNCHER /usr/bin/env X=1)
set(TN_WORKDIR "${WORK}")
set(TN_TIMEOUT 100)
set(TN_LABELS "tsan;slow")
set(TN_LIST "${WORK}/fake_tests_suites.txt")
# A copy, so that its time stamp is ours to set too: the list is read again when the script is
# newer than it.
set(script "${WORK}/TestSuites.cmake")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/../TestSuites.cmake" "${script}")

# Sets a file's time stamp to `seconds` after an old base, so that which file is newer does not
# hang on how fast the steps run or on how fine the file system's times are.
function(stamp file seconds)
  math(EXPR at "1000000000 + ${seconds}")
  execute_process(COMMAND touch -d "@${at}" "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
stamp("${script}" 0)

# Not built yet: one test that fails and says so.
register()
expect("a missing program" "${registered}" "\
fake_tests_NOT_BUILT: fake_tests_NOT_BUILT
fake_tests_NOT_BUILT LABELS=tsan;slow
")

# What GoogleTest lists: plain, typed and parameterized suites, disabled ones, and value
# printouts that hold dots and blanks.
file(WRITE "${WORK}/listing" [[Running main() from ./googletest/src/gtest_main.cc
Plain.
  One
  Two
Typed/0.  # TypeParam = int
  Works
Typed/1.  # TypeParam = std::pair<int, long>
  Works
Values/Param.
  Case/0  # GetParam() = "a. b"
  Case/1  # GetParam() = 7
DISABLED_Off.
  Never
Mixed.
  DISABLED_Later
  Runs
  Long
  More
DISABLED_AllOff.
  Gone
]])
file(WRITE "${TN_PROGRAM}" "#!/bin/sh\n[ \"$1\" = --gtest_list_tests ] && cat '${WORK}/listing'\n")
file(CHMOD "${TN_PROGRAM}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

register()
set(run "/usr/bin/env X=1 ${TN_PROGRAM}")
set(dir "WORKING_DIRECTORY=${WORK}")
expect("the suites" "${registered}" "\
fake_tests:Plain: ${run} --gtest_filter=Plain.*
fake_tests:Plain ${dir}
fake_tests:Plain TIMEOUT=100
fake_tests:Plain LABELS=tsan;slow
fake_tests:Typed/0: ${run} --gtest_filter=Typed/0.*
fake_tests:Typed/0 ${dir}
fake_tests:Typed/0 TIMEOUT=100
fake_tests:Typed/0 LABELS=tsan;slow
fake_tests:Typed/1: ${run} --gtest_filter=Typed/1.*
fake_tests:Typed/1 ${dir}
fake_tests:Typed/1 TIMEOUT=100
fake_tests:Typed/1 LABELS=tsan;slow
fake_tests:Values/Param: ${run} --gtest_filter=Values/Param.*
fake_tests:Values/Param ${dir}
fake_tests:Values/Param TIMEOUT=100
fake_tests:Values/Param LABELS=tsan;slow
fake_tests:Mixed: ${run} --gtest_filter=Mixed.*
fake_tests:Mixed ${dir}
fake_tests:Mixed TIMEOUT=100
fake_tests:Mixed LABELS=tsan;slow
")

# The list is kept while the program and the script are older, and read again once the program
# is rebuilt.
file(WRITE "${WORK}/listing" "Other.\n  Case\n")
stamp("${TN_PROGRAM}" 1)
stamp("${TN_LIST}" 2)
register()
string(REGEX MATCHALL "fake_tests:[^ :]+:" names "${registered}")
expect("the kept list" "${names}" "fake_tests:Plain:;fake_tests:Typed/0:;fake_tests:Typed/1:;fake_tests:Values/Param:;fake_tests:Mixed:")
stamp("${TN_PROGRAM}" 3)
register()
string(REGEX MATCHALL "fake_tests:[^ :]+:" names "${registered}")
expect("the list read again" "${names}" "fake_tests:Other:")
# A changed script reads it again too (it may read listings another way).
file(WRITE "${WORK}/listing" "Third.\n  Case\n")
stamp("${TN_LIST}" 4)
stamp("${script}" 5)
register()
string(REGEX MATCHALL "fake_tests:[^ :]+:" names "${registered}")
expect("the list read again for a newer script" "${names}" "fake_tests:Third:")

# A program that cannot list its suites is one failing test that shows the program's output,
# and the registration goes on (the other programs' tests still run). The kept list stays as it
# was, nothing half written, and the next run asks the program again instead of taking the old
# list for the new program's.
file(WRITE "${TN_PROGRAM}" "#!/bin/sh\necho asked >> '${WORK}/asked'\necho 'cannot load libtn_x.so' >&2\nexit 3\n")
set(failed "${TN_LIST}.failed")
foreach(attempt 1 2)
  register()
  expect("a failing listing, attempt ${attempt}" "${registered}" "\
fake_tests_NOT_LISTED: /bin/sh -c cat \"$0\" && false ${failed}
fake_tests_NOT_LISTED LABELS=tsan;slow
")
  file(STRINGS "${WORK}/asked" asked)
  list(LENGTH asked times)
  expect("the times the program was asked" "${times}" "${attempt}")
  file(READ "${TN_LIST}" kept)
  expect("the list after a failing listing" "${kept}" "Third\n")
  foreach(tmp "${TN_LIST}.tmp" "${failed}.tmp")
    if(EXISTS "${tmp}")
      message(FATAL_ERROR "a failing listing left ${tmp}")
    endif()
  endforeach()
  # The placeholder fails, with the program's own words.
  execute_process(COMMAND /bin/sh -c [[cat "$0" && false]] "${failed}"
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(status EQUAL 0 OR NOT out MATCHES "fake_tests --gtest_list_tests failed \\(3\\)"
     OR NOT out MATCHES "cannot load libtn_x.so")
    message(FATAL_ERROR "the placeholder of a failing listing, attempt ${attempt} (${status}):\n${out}")
  endif()
endforeach()
# Listed again: its suites, and no placeholder. The placeholder's file is left alone, as another
# run's placeholder may still be showing it.
file(WRITE "${TN_PROGRAM}" "#!/bin/sh\necho 'Back.'\necho '  Case'\n")
register()
string(REGEX MATCHALL "fake_tests:[^ :]+:" names "${registered}")
expect("the list after the program lists again" "${names}" "fake_tests:Back:")
if(registered MATCHES "NOT_LISTED")
  message(FATAL_ERROR "a program that lists again kept its placeholder:\n${registered}")
endif()
