# Fuzz targets.
#
# How a library adds one (in its CMakeLists.txt, after qs_add_library):
#
#   qs_add_fuzzer(NAME content_fuzz              # unique over the tree
#                 SOURCES fuzz/content_fuzz.cpp  # defines LLVMFuzzerTestOneInput
#                 LIBS qs_content                # and LLVMFuzzerInitialize if needed
#                 SEEDS python3 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/make_seeds.py
#                 OPTIONS -max_len=65536)
#
# SEEDS (optional) is a command that writes starting inputs into the folder
# given as its last argument; SEED_DEPENDS names targets it runs (a seed
# maker built from our own encoders, say). OPTIONS go to libFuzzer.
#
# Every input that once crashed a target is kept, as a small file, in
# fuzz/NAME/crashes/ beside the library: copy the crash-* artifact there
# when fixing the fault. Those files are the target's regression inputs:
#   - with the `fuzz` preset (clang, libFuzzer, ASan/UBSan) NAME is the
#     fuzzer; `scripts/fuzz NAME SECONDS` runs a campaign, scripts/test a
#     short one;
#   - in the native build NAME_replay links the same sources to a small
#     main, and the CTest test NAME.replay runs every kept input under the
#     sanitizers.
set(QS_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)

if(QS_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

function(qs_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;SEEDS;SEED_DEPENDS;OPTIONS" ${ARGN})
  set(_crashes ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${F_NAME}/crashes)
  if(QS_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_include_directories(${F_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set(_seeds ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}/seeds)
    if(F_SEEDS)
      add_custom_target(${F_NAME}_seeds
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${_seeds}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_seeds}
        COMMAND ${F_SEEDS} ${_seeds}
        VERBATIM)
    else()
      add_custom_target(${F_NAME}_seeds COMMAND ${CMAKE_COMMAND} -E make_directory ${_seeds} VERBATIM)
    endif()
    if(F_SEED_DEPENDS)
      add_dependencies(${F_NAME}_seeds ${F_SEED_DEPENDS})
    endif()
    add_dependencies(fuzzers ${F_NAME} ${F_NAME}_seeds)
    # What scripts/fuzz needs to run the target, one shell assignment a line.
    list(JOIN F_OPTIONS " " _options)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers/${F_NAME}.conf CONTENT
      "bin='$<TARGET_FILE:${F_NAME}>'\nseeds='${_seeds}'\ncrashes='${_crashes}'\noptions='${_options}'\n")
  elseif(NOT CMAKE_CROSSCOMPILING)
    add_executable(${F_NAME}_replay ${F_SOURCES} ${QS_FUZZ_REPLAY_MAIN})
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    target_include_directories(${F_NAME}_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    add_test(NAME ${F_NAME}.replay COMMAND ${F_NAME}_replay ${_crashes})
    set_tests_properties(${F_NAME}.replay PROPERTIES TIMEOUT 300)
  endif()
endfunction()
