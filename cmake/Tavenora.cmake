# Build helpers shared by every folder.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

add_library(tn_options INTERFACE)
target_compile_options(tn_options INTERFACE -Wall -Wextra)
if(TN_WERROR)
  target_compile_options(tn_options INTERFACE -Werror)
endif()
target_include_directories(tn_options INTERFACE "${CMAKE_SOURCE_DIR}")
target_link_libraries(tn_options INTERFACE Threads::Threads)

# The debug information of every build type: scripts/test.sh takes -g1 (line tables), enough for
# the sanitizers' stack traces, and a fifth to a third less compile time than -g at -O2.
set(TN_DEBUG_LEVEL "" CACHE STRING "Debug information level for every build type (-gN), empty for the build type's")
if(NOT TN_DEBUG_LEVEL STREQUAL "")
  add_compile_options(-g${TN_DEBUG_LEVEL})
endif()

# The linker for every program and library: lld links the test programs about four times faster
# than ld.bfd.
set(TN_LINKER "" CACHE STRING "Linker to use (-fuse-ld=...), empty for the compiler's default")
if(TN_LINKER)
  add_link_options(-fuse-ld=${TN_LINKER})
endif()

# ThreadSanitizer: scripts/test.sh builds the tsan_tests target with it and runs the tests labelled
# tsan. A test joins with tn_add_test(... LABELS tsan); a plain add_test gets the LABELS property
# and its program added to tsan_tests (add_dependencies).
option(TN_TSAN "Build with ThreadSanitizer" OFF)
if(TN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
add_custom_target(tsan_tests)

if(TN_SANITIZE)
  set(_tn_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_tn_san})
  add_link_options(-fsanitize=address,undefined)
endif()

# The leak checker's one list of what the system's libraries keep until exit (cmake/lsan.supp):
# test programs link TN_LEAK_SUPPRESSIONS, whose __lsan_default_suppressions hook LeakSanitizer
# asks before it reports; a test that starts a program hands it the file (TN_LSAN_SUPPRESSIONS)
# through LSAN_OPTIONS.
set(TN_LSAN_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
set(TN_LEAK_SUPPRESSIONS "${CMAKE_BINARY_DIR}/generated/LeakSuppressions.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TN_LSAN_SUPPRESSIONS}")
file(READ "${TN_LSAN_SUPPRESSIONS}" _tn_lsan_list)
file(CONFIGURE OUTPUT "${TN_LEAK_SUPPRESSIONS}" @ONLY CONTENT
"extern \"C\" const char* __lsan_default_suppressions()
{
    return R\"lsan(@_tn_lsan_list@)lsan\";
}
")

# tn_add_library(NAME [STATIC|SHARED|MODULE] SOURCES ... [LIBS ...])
function(tn_add_library name)
  cmake_parse_arguments(A "SHARED;MODULE" "" "SOURCES;LIBS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  elseif(A_MODULE)
    set(kind MODULE)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  target_link_libraries(${name} PUBLIC tn_options ${A_LIBS})
endfunction()

# tn_add_executable(NAME SOURCES ... [LIBS ...])
function(tn_add_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tn_options ${A_LIBS})
endfunction()

# tn_add_test(NAME SOURCES ... [LIBS ...] [ENV VAR=VALUE ...] [TIMEOUT seconds] [LABELS label ...])
# One GoogleTest binary; CTest runs each of its suites as one test, NAME:Suite, in one process
# (cmake/TestSuites.cmake). TIMEOUT is the suite's, its cases' together. LABELS tsan adds it to the ThreadSanitizer stage.
find_package(GTest REQUIRED)
function(tn_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tn_options tn_testkit ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(launcher /usr/bin/env QT_QPA_PLATFORM=offscreen TAVENORA_AUDIO=null:unpaced
    TN_TESTDATA=${TN_SHARED_DIR}/testdata TN_BUILD_DIR=${CMAKE_BINARY_DIR} ${A_ENV})
  if("tsan" IN_LIST A_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include}" CONTENT "\
set(TN_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(TN_NAME [==[${name}]==])
set(TN_LAUNCHER [==[${launcher}]==])
set(TN_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TN_TIMEOUT [==[${A_TIMEOUT}]==])
set(TN_LABELS [==[${A_LABELS}]==])
set(TN_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# tn_add_x_test(NAME COMMAND ... [TIMEOUT seconds] [ENV VAR=VALUE ...]): a CTest case that needs a
# real X display (window shapes, grabs, xdotool input, screenshots): it runs on its own Xvfb with
# Qt's xcb platform (cmake/under-xvfb.sh), so several run at once.
function(tn_add_x_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "COMMAND;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name}
    COMMAND /usr/bin/env TAVENORA_AUDIO=null:unpaced TN_TESTDATA=${TN_SHARED_DIR}/testdata
            TN_BUILD_DIR=${CMAKE_BINARY_DIR} ${A_ENV}
            ${CMAKE_SOURCE_DIR}/cmake/under-xvfb.sh ${A_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS x11)
endfunction()

# tn_add_fuzzer(NAME SOURCES ... [LIBS ...] [SEEDS folder ...]): a libFuzzer target, built only
# with TN_FUZZ. The first SEEDS folder is the target's own, in the tree (NAME_seeds beside the first
# source when none is named): hand-made inputs and every crash a long run found. More folders may
# be made at configure time. The corpus that scripts/fuzz.sh grows is kept in the tree in
# corpus/NAME beside the seeds. The fuzz stage replays seeds and corpus, then fuzzes; fuzzers.txt
# in the build folder lists each target with its folders for the scripts.
function(tn_add_fuzzer name)
  if(NOT TN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE tn_options ${A_LIBS})
  if(NOT A_SEEDS)
    list(GET A_SOURCES 0 first)
    get_filename_component(first "${first}" ABSOLUTE)
    get_filename_component(first "${first}" DIRECTORY)
    set(A_SEEDS "${first}/${name}_seeds")
  endif()
  set(line "${name}\t$<TARGET_FILE:${name}>")
  foreach(dir IN LISTS A_SEEDS)
    get_filename_component(dir "${dir}" ABSOLUTE)
    if(NOT corpus)
      get_filename_component(corpus "${dir}" DIRECTORY)
      set(corpus "${corpus}/corpus/${name}")
      string(APPEND line "\t${corpus}")
    endif()
    string(APPEND line "\t${dir}")
  endforeach()
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY TN_FUZZERS "${line}")
endfunction()

if(TN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tn_add_com_server(NAME SOURCES ... [LIBS ...]): an in-process automation server: a shared
# library that exports only DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
# DllUnregisterServer; what it links in stays its own, so it can be unloaded again.
function(tn_add_com_server name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tn_options tn_com ${A_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/com-server.map")
  # Unique symbols would pin the library in memory for good.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
endfunction()

# tn_qt_target(NAME): window code. Our texts are CP949 bytes, so no implicit conversion between
# char strings and QString; no "signals", "slots" or "emit" macros (the engine has a slots()); and
# the cheap warnings that catch real faults in widget code.
function(tn_qt_target name)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_compile_definitions(${name} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_KEYWORDS)
  target_compile_options(${name} PRIVATE -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor)
endfunction()

# Unity builds: each target named in cmake/unity-targets.txt compiles its sources joined in
# batches, so the GoogleTest, Qt and standard headers are parsed once a batch instead of once a
# file; that is most of a test file's compile time. A target joins once its files build together
# (no file-local names that clash). TN_UNITY=OFF compiles file by file, for quick rebuilds of one.
option(TN_UNITY "Compile the targets in cmake/unity-targets.txt as unity builds" ON)
set(TN_UNITY_BATCH 8 CACHE STRING "Most sources joined into one unity file")
function(tn_unity_targets)
  if(NOT TN_UNITY)
    return()
  endif()
  file(STRINGS "${CMAKE_SOURCE_DIR}/cmake/unity-targets.txt" lines REGEX "^[^#]")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[^ \t]+" names "${line}")
    foreach(name IN LISTS names)
      if(TARGET ${name})
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TN_UNITY_BATCH})
        # A class of one file may hold types from its anonymous namespace; joined, GCC no longer
        # sees that file as the main one and warns.
        target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      endif()
    endforeach()
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/EmbedVersion.cmake)
