# SPDX-License-Identifier: MIT
# serialxfer_library(NAME <name> SOURCES ... [LINKS <shared deps>...] [STATIC_LINKS <static deps>...])
#
# Builds the sources once as an object library, then makes
#   <name>         the shared library, only its export-macro functions visible
#   <name>_static  a static library of the same objects, for tests to reach internals
#   serialxfer::<name>  an alias of <name>, the name the installed package gives it
#
# The library's public header <name>.h (beside its sources) is copied into
# <build>/include, the shared library's public include directory, so that a
# project that adds ours as a subdirectory writes #include <bkt64.h> exactly
# as it does against the installed headers. The SOVERSION is <name>_SOVERSION
# (cmake/Versions.cmake).
function(serialxfer_library)
  cmake_parse_arguments(ARG "" "NAME;MACRO" "SOURCES;LINKS;STATIC_LINKS" ${ARGN})
  add_library(${ARG_NAME}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${ARG_NAME}_objects PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_compile_definitions(${ARG_NAME}_objects PRIVATE ${ARG_MACRO}_BUILDING)

  if(NOT DEFINED ${ARG_NAME}_SOVERSION)
    message(FATAL_ERROR "serialxfer_library(${ARG_NAME}): ${ARG_NAME}_SOVERSION is not set (cmake/Versions.cmake)")
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${ARG_NAME}.h ${PROJECT_BINARY_DIR}/include/${ARG_NAME}.h COPYONLY)

  add_library(${ARG_NAME} SHARED $<TARGET_OBJECTS:${ARG_NAME}_objects>)
  add_library(serialxfer::${ARG_NAME} ALIAS ${ARG_NAME})
  target_include_directories(${ARG_NAME} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/serialxfer>)
  target_link_libraries(${ARG_NAME} PRIVATE serialxfer_platform ${ARG_LINKS})
  set_target_properties(${ARG_NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${${ARG_NAME}_SOVERSION})
  if(WIN32)
    # PLK64.dll with its import library PLK64.dll.a and a PLK64.def listing
    # the exports (from which other toolchains can make their own import
    # library).
    string(TOUPPER ${ARG_NAME} upper_name)
    set_target_properties(${ARG_NAME} PROPERTIES OUTPUT_NAME ${upper_name} PREFIX "" IMPORT_PREFIX "")
    target_link_options(${ARG_NAME} PRIVATE "LINKER:--output-def,$<TARGET_FILE_DIR:${ARG_NAME}>/${upper_name}.def")
  endif()

  add_library(${ARG_NAME}_static STATIC $<TARGET_OBJECTS:${ARG_NAME}_objects>)
  target_include_directories(${ARG_NAME}_static PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME}_static PUBLIC serialxfer_platform ${ARG_STATIC_LINKS})

  if(WIN32)
    # A __declspec(dllimport) call can only be linked to a DLL. The objects
    # serve both the DLL and the static library, so their calls into the
    # libraries they use are plain (the import library's stubs take them to
    # the DLL), and so are those of everything that links the static library.
    foreach(dep IN LISTS ARG_LINKS)
      string(TOUPPER ${dep} dep_macro)
      target_compile_definitions(${ARG_NAME}_objects PRIVATE ${dep_macro}_STATIC)
    endforeach()
    target_compile_definitions(${ARG_NAME}_static INTERFACE ${ARG_MACRO}_STATIC)
  endif()
endfunction()
