# Run with cmake -P: the family include check of QSFamilyIncludes.cmake on
# a small tree made in the build folder (QS_WORK).
include(${CMAKE_CURRENT_LIST_DIR}/../QSFamilyIncludes.cmake)

set(root ${QS_WORK}/family_tree)
file(REMOVE_RECURSE ${root})
file(WRITE ${root}/core/a_priv.h "#include \"qs_types.h\"\n")
file(WRITE ${root}/core/a.cpp "#include \"a_priv.h\"\n")
# Allowed: own header, a named family of the row, a public header.
file(WRITE ${root}/low/b_priv.h "#include \"core/a_priv.h\"\n#include \"pub.h\"\n")
file(WRITE ${root}/include/pub.h "#include \"high/c_priv.h\"\n")
# Refused: a family the row leaves out, by folder and by bare name, and "../".
file(WRITE ${root}/low/b.cpp "#include \"b_priv.h\"\n  #  include \"high/c_priv.h\"\n#include \"c_priv.h\"\n")
file(WRITE ${root}/high/c_priv.h "#include \"../low/b_priv.h\"\n")
file(WRITE ${root}/high/c.cpp "#include \"c_priv.h\"\n#include \"low/b_priv.h\"\n#include \"core/a_priv.h\"\n")
# A folder with sources and no row; tests may include anything.
file(WRITE ${root}/extra/d.cpp "#include \"core/a_priv.h\"\n")
file(WRITE ${root}/tests/t.cpp "#include \"high/c_priv.h\"\n")

qs_family_include_faults(got ${root} "core:" "low: core" "high: core low")
set(want
    "extra/: a folder with sources that has no row in the table"
    "low/b.cpp: \"high/c_priv.h\" is of high, which low may not include (it may: core)"
    "low/b.cpp: \"c_priv.h\" is of high, which low may not include (it may: core)"
    "high/c_priv.h: \"../low/b_priv.h\" climbs out of its folder (name the family folder instead)")
list(SORT got)
list(SORT want)
if(NOT "${got}" STREQUAL "${want}")
  list(JOIN got "\n  " got_text)
  message(FATAL_ERROR "family includes: found\n  ${got_text}")
endif()
file(REMOVE_RECURSE ${root})
message(STATUS "family include check: all cases pass")
