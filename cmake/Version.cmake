# The one version of the programs and the package: project(VERSION), and when built from a git checkout
# the commits since the tag v<version> (or since the first commit, before that tag exists) and the commit:
#   1.0.0                  the tagged commit itself, or a source tree without git
#   1.0.0+git25.ge8ea465   25 commits later, at commit e8ea465
# Both forms are valid Debian upstream versions and sort after the plain release.
# It is worked out when CMake configures; a new commit makes the build configure again.
# Sets NQV_VERSION_STRING and makes the interface library nqv_version, whose header
# "generated/Version.h" defines NQV_VERSION.

set(NQV_VERSION_STRING "${PROJECT_VERSION}")

find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" RESULT_VARIABLE gitFailed
                  OUTPUT_VARIABLE gitHash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT gitFailed)
    execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --long --abbrev=7 --match "v${PROJECT_VERSION}"
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" RESULT_VARIABLE noTag
                    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT noTag AND described MATCHES "-([0-9]+)-g[0-9a-f]+$")
      set(commitsSince "${CMAKE_MATCH_1}")
    else()
      execute_process(COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
                      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                      OUTPUT_VARIABLE commitsSince OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(commitsSince MATCHES "^[0-9]+$" AND NOT commitsSince EQUAL 0)
      set(NQV_VERSION_STRING "${PROJECT_VERSION}+git${commitsSince}.g${gitHash}")
    endif()

    # HEAD's log changes with every commit, checkout and reset of this checkout (a worktree has its own).
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path logs/HEAD
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE headLog OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(headLog AND EXISTS "${headLog}")
      set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${headLog}")
    endif()
  endif()
endif()
message(STATUS "Version: ${NQV_VERSION_STRING}")

set(versionHeaderDir "${PROJECT_BINARY_DIR}/nqv_version")
file(CONFIGURE OUTPUT "${versionHeaderDir}/generated/Version.h" CONTENT
"#pragma once
// Made by cmake/Version.cmake when the build is configured; do not edit.
#define NQV_VERSION \"${NQV_VERSION_STRING}\"
")
add_library(nqv_version INTERFACE)
target_include_directories(nqv_version INTERFACE "${versionHeaderDir}")
