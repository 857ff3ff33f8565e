# Run with cmake -P: the cycle finder and the test programs' check of QSLadder.cmake on small graphs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../QSLadder.cmake)

function(expect what want)
  qs_find_link_cycle(_got ${ARGN})
  if(NOT "${_got}" STREQUAL "${want}")
    message(FATAL_ERROR "${what}: found \"${_got}\", expected \"${want}\"")
  endif()
endfunction()

# A ladder with a shared rung.
set(QS_LINKS_qs_model qs_objects qs_filters qs_support)
set(QS_LINKS_qs_objects qs_filters qs_support)
set(QS_LINKS_qs_filters qs_support)
set(QS_LINKS_qs_support "")
expect("ladder" "" qs_model qs_objects qs_filters qs_support)

# Two libraries linking each other.
set(QS_LINKS_qs_support qs_filters)
expect("pair" "qs_filters -> qs_support -> qs_filters" qs_model qs_objects qs_filters qs_support)

# A longer loop reached late in the walk, and a library linking itself.
set(QS_LINKS_qs_support "")
set(QS_LINKS_qs_a qs_b)
set(QS_LINKS_qs_b qs_c)
set(QS_LINKS_qs_c qs_support qs_a)
expect("three" "qs_a -> qs_b -> qs_c -> qs_a" qs_support qs_a qs_b qs_c)
set(QS_LINKS_qs_d qs_d)
expect("self" "qs_d -> qs_d" qs_d)
# Test programs: what lies above the folder's own libraries.
function(expect_higher what want)
  qs_find_higher_link(_got ${ARGN})
  if(NOT "${_got}" STREQUAL "${want}")
    message(FATAL_ERROR "${what}: found \"${_got}\", expected \"${want}\"")
  endif()
endfunction()
set(QS_LINKS_qs_support "")
set(QS_LINKS_qs_content qs_model qs_support)
set(QS_LINKS_qs_content_testpages qs_content qs_support)
set(QS_LINKS_qs_fonts qs_content qs_fontserver qs_support)
set(QS_LINKS_qs_fontserver qs_support)
set(QS_LINKS_qs_fonts_testsys qs_fonts)
expect_higher("own test library" "" OWN qs_content qs_content_testpages LINKS qs_content qs_content_testpages)
expect_higher("a lower test library" "" OWN qs_fonts qs_fonts_testsys LINKS qs_fonts qs_content_testpages)
expect_higher("a higher library" "qs_fonts" OWN qs_content qs_content_testpages LINKS qs_content qs_fonts)
expect_higher("reached through a test library" "qs_fonts_testsys"
              OWN qs_content LINKS qs_content qs_fonts_testsys)
expect_higher("a neighbour" "" OWN qs_content LINKS qs_content qs_fontserver)
set(QS_LINKS_qs_testsupport qs_support)
expect_higher("the test support" "" OWN qs_support LINKS qs_support qs_testsupport IGNORE qs_testsupport)
message(STATUS "ladder check: all cases pass")
