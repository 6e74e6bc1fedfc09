# serialxfer_library(NAME <name> SOURCES ... [LINKS <shared deps>...] [STATIC_LINKS <static deps>...])
#
# Builds the sources once as an object library, then makes
#   <name>         the shared library, only its export-macro functions visible
#   <name>_static  a static library of the same objects, for tests to reach internals
function(serialxfer_library)
  cmake_parse_arguments(ARG "" "NAME;MACRO" "SOURCES;LINKS;STATIC_LINKS" ${ARGN})
  add_library(${ARG_NAME}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${ARG_NAME}_objects PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_compile_definitions(${ARG_NAME}_objects PRIVATE ${ARG_MACRO}_BUILDING)

  add_library(${ARG_NAME} SHARED $<TARGET_OBJECTS:${ARG_NAME}_objects>)
  target_include_directories(${ARG_NAME} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/serialxfer>)
  target_link_libraries(${ARG_NAME} PRIVATE serialxfer_platform ${ARG_LINKS})
  set_target_properties(${ARG_NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

  add_library(${ARG_NAME}_static STATIC $<TARGET_OBJECTS:${ARG_NAME}_objects>)
  target_include_directories(${ARG_NAME}_static PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME}_static PUBLIC serialxfer_platform ${ARG_STATIC_LINKS})
endfunction()
