# Installs the build tree into a fresh prefix and checks what lies there: the
# libraries with their SONAMEs, the tool, the package files, every public header
# under include/ZOTPrsExport/ (and no internal one), pkg-config files that name no
# language level, and the tool running from the prefix alone. The consumer and
# Python tests use the prefix after it.
#
# Expects: BUILD_DIR, PREFIX, LIBDIR, INCLUDEDIR, READELF, PYTHON_DIR ("" when the
# Python module is not built).
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(include ${INCLUDEDIR}/ZOTPrsExport)
set(expected
    ${include}/Files.h
    ${include}/FilesApi.h
    ${include}/Expected.h
    ${include}/Output.h
    ${include}/Summary.h
    ${include}/Tree.h
    ${include}/Version.h
    ${include}/ProdNav.h
    ${include}/ProdNavV4.h
    ${include}/ModuleMarker.h
    ${include}/ZOTPrsExportApi.h
    ${include}/platform/ZOTTypes.h
    ${include}/platform/ZOTRawCollPV.h
    ${include}/platform/ZOTListVal.h
    ${include}/platform/ZOTSequenceOctet.h
    ${include}/platform/host/Assembly.h
    ${include}/platform/host/Instrumentation.h
    ${include}/reader/DecodedExport.h
    ${include}/reader/ExportDecoder.h
    ${include}/reader/ExportValidator.h
    ${include}/format/ExportFormat.h
    ${include}/format/Coding.h
    ${LIBDIR}/libZOTPrsExportReader.a
    bin/zotprs
    ${LIBDIR}/cmake/ZOTPrsExport/ZOTPrsExportConfig.cmake
    ${LIBDIR}/cmake/ZOTPrsExport/ZOTPrsExportConfigVersion.cmake
    ${LIBDIR}/pkgconfig/ZOTPrsExport.pc
    ${LIBDIR}/pkgconfig/ZOTPlatform.pc
    ${LIBDIR}/pkgconfig/ZOTPrsExportReader.pc
    ${LIBDIR}/pkgconfig/ZOTPrsExportFiles.pc)
foreach(library ZOTPrsExport ZOTPlatform ZOTPrsExportFiles)
  list(APPEND expected ${LIBDIR}/lib${library}.so ${LIBDIR}/lib${library}.so.1
       ${LIBDIR}/lib${library}.so.1.0.0)
endforeach()
foreach(file ${expected})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(PYTHON_DIR)
  file(GLOB module ${PREFIX}/${PYTHON_DIR}/zotprs/_zotprs*.so)
  if(NOT module)
    message(FATAL_ERROR "the Python module is not installed in ${PYTHON_DIR}/zotprs")
  endif()
  foreach(file __init__.py __init__.pyi py.typed)
    if(NOT EXISTS ${PREFIX}/${PYTHON_DIR}/zotprs/${file})
      message(FATAL_ERROR "not installed: ${PYTHON_DIR}/zotprs/${file}")
    endif()
  endforeach()
endif()

# The tool's bash completion, which reads the options from the installed tool's help,
# and its man page where help2man made one.
set(completion ${PREFIX}/share/bash-completion/completions/zotprs)
if(NOT EXISTS ${completion})
  message(FATAL_ERROR "not installed: share/bash-completion/completions/zotprs")
endif()
if(EXISTS ${BUILD_DIR}/tools/zotprs.1 AND NOT EXISTS ${PREFIX}/share/man/man1/zotprs.1)
  message(FATAL_ERROR "not installed: share/man/man1/zotprs.1")
endif()
set(completing [=[
source "$1"
words() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _zotprs; echo "${COMPREPLY[*]}"; }
words "$2" in; words "$2" info --max-a; words "$2" export --format gl; words "$2" help va
]=])
execute_process(COMMAND bash -c "${completing}" completing ${completion} ${PREFIX}/bin/zotprs
  OUTPUT_VARIABLE completed COMMAND_ERROR_IS_FATAL ANY)
if(NOT completed STREQUAL "info\n--max-active-numbers\ngltf glb\nvalidate\n")
  message(FATAL_ERROR "the bash completion completes otherwise: ${completed}")
endif()

# Nothing internal, and nothing outside include/ZOTPrsExport/.
foreach(internal platform/host/HostModel.h reader/ByteReader.h reader/ExportParts.h TypeTags.h
                 ProdNavV4Internals.h AssemblyState.h AssemblyLoader.h OutputFile.h
                 PendingOutput.h ExportSummary.h Arena.h SmallVector.h BlockRecycler.h
                 AddressSanitizer.h)
  file(GLOB_RECURSE found ${PREFIX}/${INCLUDEDIR}/*/${internal} ${PREFIX}/${INCLUDEDIR}/${internal})
  if(found)
    message(FATAL_ERROR "internal header installed: ${found}")
  endif()
endforeach()
file(GLOB outside LIST_DIRECTORIES true RELATIVE ${PREFIX}/${INCLUDEDIR} ${PREFIX}/${INCLUDEDIR}/*)
if(NOT outside STREQUAL "ZOTPrsExport")
  message(FATAL_ERROR "installed beside include/ZOTPrsExport/: ${outside}")
endif()
# Every quoted include was rewritten to its installed place.
file(GLOB_RECURSE headers ${PREFIX}/${include}/*.h)
foreach(header ${headers})
  file(STRINGS ${header} quoted REGEX "#[ \t]*include[ \t]*\"")
  if(quoted)
    message(FATAL_ERROR "${header} keeps a quoted include: ${quoted}")
  endif()
endforeach()

# The pkg-config files leave the language level to the consumer.
foreach(pc ZOTPlatform ZOTPrsExport ZOTPrsExportReader ZOTPrsExportFiles)
  file(STRINGS ${PREFIX}/${LIBDIR}/pkgconfig/${pc}.pc cflags REGEX "^Cflags:")
  if(cflags MATCHES "-std=" OR NOT cflags MATCHES "-I\\$\\{includedir\\}$")
    message(FATAL_ERROR "${pc}.pc: ${cflags}")
  endif()
endforeach()

foreach(library ZOTPrsExport ZOTPlatform ZOTPrsExportFiles)
  execute_process(COMMAND ${READELF} -d ${PREFIX}/${LIBDIR}/lib${library}.so.1.0.0
    OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "Library soname: \\[lib${library}\\.so\\.1\\]")
    message(FATAL_ERROR "lib${library}.so.1.0.0 lacks the SONAME lib${library}.so.1")
  endif()
endforeach()

# The installed tool runs from the prefix alone (its libraries found through its
# run path) and validates what it exports.
execute_process(COMMAND ${PREFIX}/bin/zotprs export --format raw --output ${PREFIX}/sample.bin
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed zotprs export failed (${result}): ${errors}")
endif()
execute_process(COMMAND ${PREFIX}/bin/zotprs validate ${PREFIX}/sample.bin
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed zotprs validate failed (${result}): ${output}${errors}")
endif()
file(REMOVE ${PREFIX}/sample.bin)
