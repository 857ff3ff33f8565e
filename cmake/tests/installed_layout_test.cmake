# Run with cmake -P -DQS_BUILD=<the Windows build>: installs the build into
# a folder of its own, as a user installs it, and checks that the layout
# holds the program, its language module and fonts, the six plug-ins, the
# acquisition server and the two device modules with the toolkit they load.
cmake_minimum_required(VERSION 3.25)
if(NOT QS_BUILD)
  message(FATAL_ERROR "say -DQS_BUILD=<the Windows build folder>")
endif()
set(_layout ${QS_BUILD}/installed-layout-check)
file(REMOVE_RECURSE ${_layout})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${QS_BUILD} --prefix ${_layout} RESULT_VARIABLE _installed
                OUTPUT_QUIET ERROR_VARIABLE _why)
if(NOT _installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${_why}")
endif()

set(_wanted
    # The program, its language module and the fonts beside it.
    quiltess32.exe qvlang.dll QUILRES.DLL QFM32.DLL FONTS
    # The six plug-ins.
    plug_ins/pagecraft32.qpi plug_ins/glossen32.qpi plug_ins/slimdoc32.qpi plug_ins/scribant32.qpi
    plug_ins/sweeper32.qpi plug_ins/snapload32.qpi
    # The acquisition server and the two device modules, the ISIS toolkit
    # the ISIS module loads from its own folder.
    tovikhost32.exe pixgate32.dll scangate32.dll pixdfltn.dll pixlocn.dll)
set(_missing "")
foreach(_file IN LISTS _wanted)
  if(NOT EXISTS ${_layout}/${_file})
    list(APPEND _missing ${_file})
  endif()
endforeach()
# The stand-ins of what a Windows machine or a scanner's maker provides
# (a data source and its manager, scanner drivers) stay out.
file(GLOB_RECURSE _test_only RELATIVE ${_layout} ${_layout}/*testgate* ${_layout}/*fake* ${_layout}/*TWAIN_32*
     ${_layout}/*.ds)
file(REMOVE_RECURSE ${_layout})
if(_test_only)
  message(FATAL_ERROR "the installed layout holds test stand-ins: ${_test_only}")
endif()
if(_missing)
  message(FATAL_ERROR "the installed layout lacks: ${_missing}")
endif()
message(STATUS "the installed layout holds: ${_wanted}")
