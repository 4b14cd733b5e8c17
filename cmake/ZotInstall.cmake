# Installation: headers, the two shared libraries (with SONAME and version), the
# reader, the command-line tool, a CMake package and pkg-config files.
#
#   find_package(ZOTPrsExport CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE ZOTPrsExport::ZOTPrsExport ZOTPrsExport::Reader)
#
# The package also offers the platform as ZOTPrsExport::ZOTPlatform, which
# ZOTPrsExport::ZOTPrsExport links publicly, and the byte-format definitions as
# ZOTPrsExport::Format, which the reader links. Every target carries C++17 to its
# consumers. The platform's, the reader's and the format's own rules are in their
# folders' CMakeLists.txt; zotprs's in tools/.
include(CMakePackageConfigHelpers)

set(ZOT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZOTPrsExport)

install(TARGETS ZOTPrsExport EXPORT ZOTPrsExportTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES
    ${PROJECT_SOURCE_DIR}/navigation/ProdNav.h
    ${PROJECT_SOURCE_DIR}/v4export/ProdNavV4.h
    ${PROJECT_SOURCE_DIR}/module/ModuleMarker.h
    ${PROJECT_SOURCE_DIR}/module/ZOTPrsExportApi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZOTPrsExport COMPONENT Development)

install(EXPORT ZOTPrsExportTargets
  NAMESPACE ZOTPrsExport::
  DESTINATION ${ZOT_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZOTPrsExportConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZOTPrsExportConfig.cmake
  INSTALL_DESTINATION ${ZOT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZOTPrsExportConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ZOTPrsExportConfig.cmake
  ${PROJECT_BINARY_DIR}/ZOTPrsExportConfigVersion.cmake
  DESTINATION ${ZOT_INSTALL_CMAKEDIR} COMPONENT Development)

# pkg-config: the files locate the prefix from their own place, so the tree can be
# installed under any prefix and moved.
file(RELATIVE_PATH ZOT_PC_PREFIX_FROM_PCFILEDIR
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZOT_PC_PREFIX_FROM_PCFILEDIR "${ZOT_PC_PREFIX_FROM_PCFILEDIR}")
foreach(pc ZOTPlatform ZOTPrsExport ZOTPrsExportReader)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endforeach()
