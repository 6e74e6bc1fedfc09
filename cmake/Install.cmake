# SPDX-License-Identifier: MIT
# Installs the five shared libraries, their headers, a CMake package
# (find_package(serialxfer) gives serialxfer::plk64 and friends) and a
# pkg-config file per library.
include(CMakePackageConfigHelpers)

install(TARGETS plk64 bkt64 tln64 dlr64 zmt64 EXPORT serialxferTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Not OPTIONAL: a missing header fails the install.
install(FILES serial_port/plk64.h block_transfer/bkt64.h text_transfer/tln64.h modem_dialogue/dlr64.h zmodem/zmt64.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/serialxfer)
install(EXPORT serialxferTargets NAMESPACE serialxfer::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/serialxfer)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/serialxferConfig.cmake.in
  ${PROJECT_BINARY_DIR}/serialxferConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/serialxfer)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/serialxferConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/serialxferConfig.cmake ${PROJECT_BINARY_DIR}/serialxferConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/serialxfer)

foreach(lib plk64 bkt64 tln64 dlr64 zmt64)
  set(PC_NAME ${lib})
  if(lib STREQUAL "plk64")
    set(PC_REQUIRES "")
  else()
    set(PC_REQUIRES "plk64")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
