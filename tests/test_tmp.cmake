# The tests' temporary folder inside the build (see tests/CMakeLists.txt).
#
#   cmake -DFOLDER=<folder> -DSTEP=prepare -P test_tmp.cmake
#     before the tests: an empty folder (what a run stopped halfway left goes)
#   cmake -DFOLDER=<folder> -DSTEP=check -P test_tmp.cmake
#     after them: fails naming whatever a test left behind, and removes it,
#     unless SKARVEL_KEEP_TEST_DIR asks to keep the tests' folders
if(NOT FOLDER OR NOT STEP MATCHES "^(prepare|check)$")
  message(FATAL_ERROR "usage: cmake -DFOLDER=<folder> -DSTEP=prepare|check -P test_tmp.cmake")
endif()

if(STEP STREQUAL "prepare")
  file(REMOVE_RECURSE "${FOLDER}")
  file(MAKE_DIRECTORY "${FOLDER}")
  return()
endif()

file(GLOB left LIST_DIRECTORIES true "${FOLDER}/*")
if(NOT left)
  return()
endif()
list(JOIN left "\n  " listed)
if(DEFINED ENV{SKARVEL_KEEP_TEST_DIR} AND NOT "$ENV{SKARVEL_KEEP_TEST_DIR}" STREQUAL "")
  message(STATUS "kept, as SKARVEL_KEEP_TEST_DIR asks (until the next run):\n  ${listed}")
  return()
endif()
file(REMOVE_RECURSE ${left})
message(FATAL_ERROR "the tests left these behind (now removed):\n  ${listed}")
