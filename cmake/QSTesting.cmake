# GoogleTest from Debian's sources, built in-tree for either target.
set(QS_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# Keep the sanitizer and -Werror flags away from GoogleTest's own sources.
set(_qs_saved_options "${CMAKE_CXX_FLAGS}")
add_subdirectory(${QS_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -w)
  endif()
endforeach()

include(GoogleTest)

# The precompiled GoogleTest header the test programs share (one per build:
# each is about 100 MB).
file(WRITE ${CMAKE_BINARY_DIR}/gtest_pch.cpp "")
add_library(gtest_pch OBJECT ${CMAKE_BINARY_DIR}/gtest_pch.cpp)
target_link_libraries(gtest_pch PRIVATE GTest::gtest)
target_precompile_headers(gtest_pch PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>")

# Under Wine every test program runs in one prefix inside the build folder;
# the first test sets it up and starts one wineserver, the last stops it.
# Wine lists the fonts of the folders in wine-fonts.conf only, and so do
# the fixture makers that choose fonts (QS_FONTS_ENV).
if(CMAKE_CROSSCOMPILING AND NOT QS_FUZZ)
  set(QS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(QS_WINE_FONTS_CACHE ${CMAKE_BINARY_DIR}/wine-fonts-cache)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-fonts.conf.in ${CMAKE_BINARY_DIR}/wine-fonts.conf @ONLY)
  set(QS_FONTS_ENV "FONTCONFIG_FILE=${CMAKE_BINARY_DIR}/wine-fonts.conf")
  set(QS_WINE_ENV "WINEPREFIX=${QS_WINEPREFIX}" "${QS_FONTS_ENV}")
  add_test(NAME wine.setup COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-run --setup)
  add_test(NAME wine.stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-run --stop)
  set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${QS_WINE_ENV}")
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${QS_WINE_ENV}")
endif()

# qs_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT seconds])
# Natively every GoogleTest case is its own CTest test, with a limit of 300
# seconds unless TIMEOUT says otherwise; under Wine each program is one
# test, so that a run starts few processes, with a limit of 600 seconds.
function(qs_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(WIN32)
    # A crash is reported with its test and stack before the program ends.
    target_sources(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/win_crash_report.cpp)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qs_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  # GoogleTest's header is compiled once for every test program.
  target_precompile_headers(${T_NAME} REUSE_FROM gtest_pch)
  # The ladder check keeps it from linking above its folder's layer.
  set_property(GLOBAL APPEND PROPERTY QS_TEST_PROGRAMS ${T_NAME})
  set(_labels "")
  if(T_LABELS)
    set(_labels LABELS "${T_LABELS}")
  endif()
  if(QS_FUZZ)
    # The fuzz build makes only the fuzzers.
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
  elseif(CMAKE_CROSSCOMPILING)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED wine ENVIRONMENT "${QS_WINE_ENV}"
                         ${_labels})
  else()
    if(NOT T_TIMEOUT)
      set(T_TIMEOUT 300)
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT} ${_labels})
  endif()
endfunction()

# qs_label_tests(TARGET program MATCH regex LABELS ... [TIMEOUT seconds])
# Natively: labels the GoogleTest cases of a program whose CTest names
# match, and gives them their own limit (slow comparisons with outside
# tools: `ctest -L oracle` runs them, `-LE oracle` leaves them out).
function(qs_label_tests)
  cmake_parse_arguments(L "" "TARGET;MATCH;TIMEOUT" "LABELS" ${ARGN})
  if(QS_FUZZ OR CMAKE_CROSSCOMPILING OR NOT TARGET ${L_TARGET})
    return()
  endif()
  set(_props "LABELS \"${L_LABELS}\"")
  if(L_TIMEOUT)
    string(APPEND _props " TIMEOUT ${L_TIMEOUT}")
  endif()
  # Read by CTest after the list of cases that gtest_discover_tests made.
  string(MD5 _key "${L_MATCH} ${L_LABELS}")
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${L_TARGET}_labels_${_key}.cmake)
  file(WRITE ${_file}
       "foreach(_t IN LISTS ${L_TARGET}_TESTS)\n"
       "  if(_t MATCHES [==[${L_MATCH}]==])\n"
       "    set_tests_properties(\"\${_t}\" PROPERTIES ${_props})\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# qs_add_library(name DIR dir [PUBLIC_LIBS ...])
# One static library per subsystem folder: its *.cpp, plus win/*.cpp on
# Windows or posix/*.cpp elsewhere. Public headers live in dir/include.
function(qs_add_library name)
  cmake_parse_arguments(L "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    file(GLOB _plat CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
  else()
    file(GLOB _plat CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  endif()
  add_library(${name} STATIC ${_src} ${_plat})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                             PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# Test program of a subsystem: all of dir/tests/*.cpp.
function(qs_add_subsystem_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(_tests)
    qs_add_test(NAME ${name} SOURCES ${_tests} LIBS ${T_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE QS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
