# Installs the build tree into a fresh prefix, checks the layout, then configures,
# builds and runs the consumer program against that prefix only.
#
# Expects: BUILD_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR, MAKE_PROGRAM, CXX_COMPILER,
# CXX_FLAGS, EXE_LINKER_FLAGS, BUILD_TYPE, LIBDIR, INCLUDEDIR, READELF.
cmake_minimum_required(VERSION 3.20)

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer)
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  COMMAND_ERROR_IS_FATAL ANY)

foreach(file
    ${INCLUDEDIR}/ZOTPrsExport/ProdNav.h
    ${INCLUDEDIR}/ZOTPrsExport/ProdNavV4.h
    ${INCLUDEDIR}/ZOTPrsExport/ModuleMarker.h
    ${INCLUDEDIR}/ZOTPrsExport/ZOTPrsExportApi.h
    ${INCLUDEDIR}/ZOTPrsExport/platform/ZOTSequenceOctet.h
    ${INCLUDEDIR}/ZOTPrsExport/platform/host/Assembly.h
    ${INCLUDEDIR}/ZOTPrsExport/reader/ExportDecoder.h
    ${INCLUDEDIR}/ZOTPrsExport/reader/ExportValidator.h
    ${INCLUDEDIR}/ZOTPrsExport/format/ExportFormat.h
    ${INCLUDEDIR}/ZOTPrsExport/format/Coding.h
    ${LIBDIR}/libZOTPrsExportReader.a
    bin/zotprs
    ${LIBDIR}/libZOTPrsExport.so
    ${LIBDIR}/libZOTPrsExport.so.1
    ${LIBDIR}/libZOTPrsExport.so.1.0.0
    ${LIBDIR}/libZOTPlatform.so
    ${LIBDIR}/libZOTPlatform.so.1
    ${LIBDIR}/libZOTPlatform.so.1.0.0
    ${LIBDIR}/cmake/ZOTPrsExport/ZOTPrsExportConfig.cmake
    ${LIBDIR}/cmake/ZOTPrsExport/ZOTPrsExportConfigVersion.cmake
    ${LIBDIR}/pkgconfig/ZOTPrsExport.pc
    ${LIBDIR}/pkgconfig/ZOTPlatform.pc
    ${LIBDIR}/pkgconfig/ZOTPrsExportReader.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Nothing internal is installed with the headers.
foreach(internal TypeTags.h platform/host/HostModel.h reader/ByteReader.h)
  if(EXISTS ${prefix}/${INCLUDEDIR}/ZOTPrsExport/${internal})
    message(FATAL_ERROR "internal header installed: ${internal}")
  endif()
endforeach()

# pkg-config consumers get the language level from the Cflags.
foreach(pc ZOTPlatform ZOTPrsExport ZOTPrsExportReader)
  file(STRINGS ${prefix}/${LIBDIR}/pkgconfig/${pc}.pc cflags REGEX "^Cflags:")
  if(NOT cflags MATCHES "-std=c\\+\\+17")
    message(FATAL_ERROR "${pc}.pc does not ask for C++17: ${cflags}")
  endif()
endforeach()

# The installed tool runs from the prefix alone (its libraries found through its
# run path) and validates what it exports.
execute_process(COMMAND ${prefix}/bin/zotprs export --format raw --output ${WORK_DIR}/sample.bin
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed zotprs export failed (${result}): ${errors}")
endif()
execute_process(COMMAND ${prefix}/bin/zotprs validate ${WORK_DIR}/sample.bin
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed zotprs validate failed (${result}): ${output}${errors}")
endif()

foreach(library ZOTPrsExport ZOTPlatform)
  execute_process(COMMAND ${READELF} -d ${prefix}/${LIBDIR}/lib${library}.so.1.0.0
    OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "Library soname: \\[lib${library}\\.so\\.1\\]")
    message(FATAL_ERROR "lib${library}.so.1.0.0 lacks the SONAME lib${library}.so.1")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND}
    -S ${CONSUMER_DIR} -B ${consumer_build} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
    -DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  COMMAND_ERROR_IS_FATAL ANY)

# The package must come from the fresh prefix, not from the build tree.
file(STRINGS ${consumer_build}/CMakeCache.txt package_dir REGEX "^ZOTPrsExport_DIR:")
string(REGEX REPLACE "^[^=]*=" "" package_dir "${package_dir}")
if(NOT package_dir STREQUAL "${prefix}/${LIBDIR}/cmake/ZOTPrsExport")
  message(FATAL_ERROR "package found at ${package_dir}, not in ${prefix}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${consumer_build} COMMAND_ERROR_IS_FATAL ANY)

set(programs consumer)
if(EXISTS ${consumer_build}/consumer_pkgconfig)
  list(APPEND programs consumer_pkgconfig)
else()
  message(STATUS "pkg-config not found: the pkg-config consumer is not built")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${consumer_build}/${program}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message(STATUS "${program}: ${output}${errors}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} failed (${result}): ${output}${errors}")
  endif()
endforeach()
