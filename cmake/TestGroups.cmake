# Registers a GoogleTest program with CTest as one test per test suite: each suite runs in one
# process of its own, its tests one after the other. The fixed cost of a process (loading the
# program and its libraries, the sanitizers' setup and leak check, the Qt application, the
# private X display of the gui programs) is paid once per suite rather than once per test.
#
# In a build:   vividra_discover_test_groups(<target> MODE POST_BUILD|PRE_TEST LABEL <label>
#                                            WORKING_DIRECTORY <dir> DISCOVERY_TIMEOUT <seconds>
#                                            [LONG_SUITES <suite>...])
# As a script:  cmake -D TEST_EXECUTABLE=... -D TEST_PROGRAM=... -D TEST_LABEL=... -D TEST_WORKING_DIR=...
#                     -D TEST_DISCOVERY_TIMEOUT=... -D TEST_LONG_SUITES=<suite>,... -D CTEST_FILE=...
#                     -P TestGroups.cmake
# Each test is named <program>.<suite>; `--gtest_filter=<suite>.*` runs the suite's tests, and the
# program's output names the one that failed. A suite's cost is its number of tests, so that a first
# run, without the times of an earlier one, starts the large suites first; a suite named in
# LONG_SUITES (one that takes most of a minute however few its tests) costs 1000 more, so it starts
# before all others rather than ending the run alone.

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS "${TEST_EXECUTABLE}")
    message(FATAL_ERROR "No test program at ${TEST_EXECUTABLE}")
  endif()
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
  endif()

  # The listing: "Suite." (or "Prefix/Suite/0.  # TypeParam = ..."), then "  Test" lines.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "" AND NOT line MATCHES "^  DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()

  string(REPLACE "," ";" long_suites "${TEST_LONG_SUITES}")
  set(script "")
  foreach(suite IN LISTS suites)
    # A suite whose tests are all disabled runs nothing: gtest leaves disabled tests out.
    if(count_${suite} EQUAL 0 OR suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(name "${TEST_PROGRAM}.${suite}")
    set(cost ${count_${suite}})
    list(FIND long_suites "${suite}" long)
    if(NOT long EQUAL -1)
      math(EXPR cost "${cost} + 1000")
    endif()
    string(APPEND script
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES LABELS ${TEST_LABEL} COST ${cost}"
      " WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==])\n")
    # A suite of one test that skips itself is reported as skipped; in a larger suite a skip
    # must not hide the other tests' result, so only the exit status counts there.
    if(count_${suite} EQUAL 1)
      string(APPEND script
        "set_tests_properties([==[${name}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    endif()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${script}")
  return()
endif()

set(VIVIDRA_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(vividra_discover_test_groups target)
  cmake_parse_arguments(ARG "" "MODE;LABEL;WORKING_DIRECTORY;DISCOVERY_TIMEOUT" "LONG_SUITES" ${ARGN})
  string(REPLACE ";" "," long_suites "${ARG_LONG_SUITES}")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups_include.cmake")
  set(arguments
    -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
    -D "TEST_PROGRAM=${target}"
    -D "TEST_LABEL=${ARG_LABEL}"
    -D "TEST_WORKING_DIR=${ARG_WORKING_DIRECTORY}"
    -D "TEST_DISCOVERY_TIMEOUT=${ARG_DISCOVERY_TIMEOUT}"
    -D "TEST_LONG_SUITES=${long_suites}"
    -D "CTEST_FILE=${tests_file}")
  if(ARG_MODE STREQUAL "POST_BUILD")
    # Listed right after the link, in parallel with the rest of the build.
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS "${tests_file}"
      COMMAND "${CMAKE_COMMAND}" ${arguments} -P "${VIVIDRA_TEST_GROUPS_SCRIPT}"
      VERBATIM)
    file(WRITE "${include_file}"
      "if(EXISTS \"${tests_file}\")\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
  elseif(ARG_MODE STREQUAL "PRE_TEST")
    # Listed when CTest starts, again whenever the program is newer than its list.
    set(quoted)
    foreach(argument IN LISTS arguments)
      string(APPEND quoted " [==[${argument}]==]")
    endforeach()
    string(CONCAT content
      "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
      "  if(NOT EXISTS \"${tests_file}\" OR NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\")\n"
      "    execute_process(COMMAND \"${CMAKE_COMMAND}\"${quoted} -P \"${VIVIDRA_TEST_GROUPS_SCRIPT}\"\n"
      "                    RESULT_VARIABLE listed)\n"
      "    if(NOT listed EQUAL 0)\n"
      "      message(FATAL_ERROR \"Listing the tests of ${target} failed\")\n"
      "    endif()\n"
      "  endif()\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
    file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  else()
    message(FATAL_ERROR "vividra_discover_test_groups: MODE is POST_BUILD or PRE_TEST, not \"${ARG_MODE}\"")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
