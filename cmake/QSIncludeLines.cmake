# The include line of the libraries: a table of every library folder and
# the public folders each may include, written once every folder has added
# its targets, and a native test that checks every source file against it
# (check_include_lines.py says how). Built on the ladder's helpers
# (QSLadder.cmake).
#
# A folder's product files may include the public folders of what its
# libraries link; its tests/ and fuzz/ files those of what any target of the
# folder links. A public folder is a library's include/, or a folder in its
# tests/ that a test kit exports (a library folder without include/, such as
# testsupport/, is public as a whole).

function(qs_write_include_table)
  _qs_collect_targets(${CMAKE_SOURCE_DIR} _all)
  qs_project_libraries(_libs)
  # Library folders, and each library's public folders.
  set(_folders "")
  foreach(_lib ${_libs})
    qs_direct_links(${_lib} "${_libs}" _links_${_lib})
    get_target_property(_dir ${_lib} SOURCE_DIR)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
    if(NOT _rel IN_LIST _folders)
      list(APPEND _folders ${_rel})
    endif()
    set(_public_${_lib} "")
    get_target_property(_dirs ${_lib} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(_d ${_dirs})
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" _d "${_d}")
      file(RELATIVE_PATH _r ${CMAKE_SOURCE_DIR} ${_d})
      if(_r MATCHES "^\\.\\.")
        continue()
      endif()
      if(_r MATCHES "(^|/)(include|tests)(/|$)" OR NOT EXISTS ${_d}/include)
        list(APPEND _public_${_lib} ${_r})
      endif()
    endforeach()
    # Product libraries are those with sources outside tests/.
    get_target_property(_src ${_lib} SOURCES)
    set(_kit_${_lib} TRUE)
    foreach(_s ${_src})
      if(NOT _src)
        break()
      endif()
      if(NOT _s MATCHES "(^|/)tests/")
        set(_kit_${_lib} FALSE)
      endif()
    endforeach()
  endforeach()
  set(_text "")
  foreach(_rel ${_folders})
    string(APPEND _text "library ${_rel}\n")
  endforeach()
  # What each folder's targets reach.
  foreach(_rel ${_folders})
    set(_product "")
    set(_tests "")
    foreach(_t ${_all})
      get_target_property(_dir ${_t} SOURCE_DIR)
      get_target_property(_type ${_t} TYPE)
      if(NOT _dir STREQUAL "${CMAKE_SOURCE_DIR}/${_rel}" OR _type STREQUAL "UTILITY")
        continue()
      endif()
      qs_direct_links(${_t} "${_libs}" _direct)
      set(_seen "")
      set(_todo ${_direct})
      while(_todo)
        list(POP_FRONT _todo _l)
        if(NOT _l IN_LIST _seen)
          list(APPEND _seen ${_l})
          list(APPEND _todo ${_links_${_l}})
        endif()
      endwhile()
      foreach(_l ${_seen})
        list(APPEND _tests ${_public_${_l}})
        if(_t IN_LIST _libs AND NOT _kit_${_t})
          list(APPEND _product ${_public_${_l}})
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES _product)
    list(REMOVE_DUPLICATES _tests)
    string(APPEND _text "allow ${_rel} product ${_product}\nallow ${_rel} tests ${_tests}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/include_lines.table "${_text}")
endfunction()

if(NOT CMAKE_CROSSCOMPILING AND NOT QS_FUZZ)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qs_write_include_table)
  add_test(NAME include_lines_check COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_include_lines.py
                                            ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/include_lines.table)
  add_test(NAME include_lines_checker_test COMMAND ${Python3_EXECUTABLE}
                                                   ${CMAKE_CURRENT_LIST_DIR}/tests/include_lines_test.py)
endif()
