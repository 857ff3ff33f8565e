# Run with cmake -P: the cycle finder of QSLadder.cmake on small graphs.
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
message(STATUS "ladder check: all cases pass")
