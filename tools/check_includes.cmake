# Refuses an #include in src/ whose path climbs (a ".." part) or is absolute. Each layer sees only
# the include roots of itself and the layers below it; a climbing path ("../db/...", or
# "lib/../db/..." through the layer's link to its folder) or an absolute one would reach past them.
# Usage: cmake -DSOURCE_DIR=<folder> [-DSTAMP=<file to touch when clean>] -P check_includes.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes: SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE files "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.h"
     "${SOURCE_DIR}/*.c")
set(found "")
foreach(f ${files})
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "include[ \t]*[<\"]([^>\"]*)[>\"]")
      set(path "${CMAKE_MATCH_1}")
      if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^/")
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${f}")
        string(APPEND found "\n  ${shown}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "An include may not climb out of its layer's include roots (no \"..\", no "
                      "absolute path; name the header from its layer's folder):${found}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
