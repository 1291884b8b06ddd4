# A folder's sources are every .cpp below it, so parallel work on one
# folder never has to edit a shared list.
function(nuvo_sources out dir)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# Every test process runs with a runtime folder of its own, made for it and
# removed after it: COM classes one test serves (sockets under
# $XDG_RUNTIME_DIR) are never found by another test running beside it. The
# folder is short, so that socket paths inside it fit.
set(NUVO_TEST_LAUNCHER ${CMAKE_BINARY_DIR}/nuvo-test-private-runtime)
file(WRITE ${NUVO_TEST_LAUNCHER} [=[#!/bin/sh
dir=$(mktemp -d /tmp/nuvo-t-XXXXXX) || exit 1
XDG_RUNTIME_DIR=$dir
export XDG_RUNTIME_DIR
"$@"
status=$?
rm -rf "$dir"
exit $status
]=])
file(CHMOD ${NUVO_TEST_LAUNCHER} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

# Each *_test.cpp below tests/<area> is one test program labelled <area>.
function(nuvo_area_tests area)
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_name ${_t} NAME_WE)
    set(_exe ${area}_${_name})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE testsupport ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    # The discovered tests run through it (the discovery too).
    set_target_properties(${_exe} PROPERTIES CROSSCOMPILING_EMULATOR ${NUVO_TEST_LAUNCHER})
    # A test file with the line "// CTest resource lock: NAME" never runs
    # alongside another holding the same lock (tests that open fixed ports).
    set(_props LABELS ${area})
    # Tests stay headless even on a desktop; the display tests start their own X server.
    list(APPEND _props ENVIRONMENT NUVO_DISPLAY=headless)
    file(STRINGS ${_t} _lock REGEX "^// CTest resource lock: [A-Za-z0-9_]+$" LIMIT_COUNT 1)
    if(_lock)
      string(REGEX REPLACE "^// CTest resource lock: " "" _lock "${_lock}")
      list(APPEND _props RESOURCE_LOCK ${_lock})
    endif()
    # DISCOVERY_TIMEOUT is an option of the discovery, not a test property.
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  endforeach()
endfunction()
