# SPDX-License-Identifier: MIT
# Checks that each public header's NAME_VERSION_MAJOR, _MINOR and _PATCH
# macros give VERSION, the project's version: they are kept by hand beside
# project(VERSION) in CMakeLists.txt.
#   cmake -DVERSION=1.2.3 -DSOURCE_DIR=<top> -DHEADERS=dir/a.h,dir/b.h -P check_versions.cmake
string(REPLACE "," ";" headers "${HEADERS}")
set(mismatches "")
foreach(header IN LISTS headers)
  get_filename_component(name ${header} NAME_WE)
  string(TOUPPER ${name} prefix)
  file(READ ${SOURCE_DIR}/${header} text)
  set(found "")
  foreach(part MAJOR MINOR PATCH)
    if(text MATCHES "\n#define ${prefix}_VERSION_${part} ([0-9]+)\n")
      list(APPEND found ${CMAKE_MATCH_1})
    else()
      list(APPEND found "(no ${prefix}_VERSION_${part})")
    endif()
  endforeach()
  list(JOIN found "." found)
  if(NOT found STREQUAL VERSION)
    string(APPEND mismatches "\n  ${header}: ${found}")
  endif()
endforeach()
if(mismatches)
  message(FATAL_ERROR "the version macros differ from the project version ${VERSION}:${mismatches}")
endif()
message(STATUS "every public header says ${VERSION}")
