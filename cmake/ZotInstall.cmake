# Installation: the shared libraries (with SONAME and version), the reader, the
# command-line tool, the headers under include/ZOTPrsExport/, a CMake package and
# pkg-config files; the Python module is installed by python/.
#
#   find_package(ZOTPrsExport 1.0 CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE ZOTPrsExport::Files)
#
# Targets: ZOTPrsExport::ZOTPrsExport (the export library), ZOTPrsExport::ZOTPlatform
# (the platform and in-memory host it runs on, linked publicly by the other two
# shared libraries), ZOTPrsExport::Xcaf (the host over an Open CASCADE XCAF document), ZOTPrsExport::Files (the tool's road: load, export, decode,
# validate, draw), ZOTPrsExport::Reader (decoding and validation, static) and
# ZOTPrsExport::Format (the byte layouts, header-only, linked by the reader). Every
# target carries C++17 to its consumers as a minimum; the pkg-config files name no
# language level, so a consumer chooses C++17 or later itself.
#
# Every installed header is reached as <ZOTPrsExport/...> with only include/ on the
# include path: the headers keep their source layout's folders below it (platform/,
# platform/host/, format/, reader/), and their quoted includes of one another are
# rewritten to that form as they are installed (cmake/ZotInstallHeaders.cmake).
include(CMakePackageConfigHelpers)

set(ZOT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZOTPrsExport)

install(TARGETS ZOTPrsExport EXPORT ZOTPrsExportTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
if(TARGET zot_files)
  install(TARGETS zot_files EXPORT ZOTPrsExportTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT Runtime NAMELINK_COMPONENT Development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

# The public headers: source, then the place below include/ZOTPrsExport/. Internal
# headers (the host's model, the decoder's byte reader, the library's internals, the
# loaders', writers' and tool's) are not listed and stay uninstalled.
set(ZOT_HEADER_MANIFEST_TEXT "")
function(zot_public_headers source_dir destination)
  foreach(header ${ARGN})
    string(APPEND ZOT_HEADER_MANIFEST_TEXT "${source_dir}/${header}|${destination}${header}\n")
  endforeach()
  set(ZOT_HEADER_MANIFEST_TEXT "${ZOT_HEADER_MANIFEST_TEXT}" PARENT_SCOPE)
endfunction()

zot_public_headers(${PROJECT_SOURCE_DIR}/navigation "" ProdNav.h)
zot_public_headers(${PROJECT_SOURCE_DIR}/v4export "" ProdNavV4.h)
zot_public_headers(${PROJECT_SOURCE_DIR}/module "" ModuleMarker.h ZOTPrsExportApi.h)
# The platform's contracts; its internals (platform/internal/) stay uninstalled.
zot_public_headers(${PROJECT_SOURCE_DIR}/platform platform/
  MetaClassRegistry.h ZOTBaseUnknown.h ZOTDocument.h ZOTEventSubscriber.h ZOTFrmEditor.h
  ZOTHandle.h ZOTIDocId.h ZOTILinkableObject.h ZOTIMovable.h ZOTIPersistentObject.h
  ZOTIPrdRepresentation.h ZOTIProduct.h ZOTIProductRep.h ZOTISpecAttrAccess.h
  ZOTISpecAttrKey.h ZOTISpecObject.h ZOTIVisProperties.h ZOTListVal.h
  ZOTListValZOTBaseUnknown_var.h ZOTListValZOTUnicodeString.h ZOTMathTransformation.h
  ZOTMetaClass.h ZOTPathElement.h ZOTPlatformError.h ZOTPrdServices.h ZOTRawCollPV.h
  ZOTSequenceOctet.h ZOTSpecIterator.h ZOTTypes.h ZOTUnicodeString.h
  ZOTVisPropertiesValues.h)
zot_public_headers(${PROJECT_SOURCE_DIR}/platform/host platform/host/ Assembly.h Instrumentation.h)
if(TARGET zot_xcaf)
  zot_public_headers(${PROJECT_SOURCE_DIR}/platform/xcaf platform/xcaf/
    XcafDocument.h XcafExport.h XcafHost.h XcafShapes.h)
endif()
zot_public_headers(${PROJECT_SOURCE_DIR}/v4export/format format/ ExportFormat.h Coding.h)
zot_public_headers(${PROJECT_SOURCE_DIR}/reader reader/
  DecodedExport.h DocumentTags.h ExportDecoder.h ExportIndex.h ExportValidator.h ReadStatus.h)
# Version.h belongs to the Files library (it declares zot::files::Version and includes
# FilesApi.h): it is generated and installed only with it.
if(TARGET zot_files)
  zot_public_headers(${PROJECT_BINARY_DIR}/generated/include/ZOTPrsExport "" Version.h)
  zot_public_headers(${PROJECT_SOURCE_DIR}/files/include/ZOTPrsExport ""
    Files.h FilesApi.h Expected.h Output.h Summary.h Tree.h)
endif()
file(WRITE ${PROJECT_BINARY_DIR}/zot-installed-headers.txt "${ZOT_HEADER_MANIFEST_TEXT}")
install(CODE "
  set(ZOT_HEADER_MANIFEST \"${PROJECT_BINARY_DIR}/zot-installed-headers.txt\")
  set(ZOT_HEADER_STAGING \"${PROJECT_BINARY_DIR}/zot-installed-headers\")
  set(ZOT_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/ZotInstallHeaders.cmake\")"
  COMPONENT Development)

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
set(ZOT_PC_FILES ZOTPlatform ZOTPrsExport ZOTPrsExportReader)
if(TARGET zot_files)
  list(APPEND ZOT_PC_FILES ZOTPrsExportFiles)
endif()
foreach(pc ${ZOT_PC_FILES})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endforeach()
