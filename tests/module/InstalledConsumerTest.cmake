# Builds programs of another module against the prefix that module_install filled,
# and runs them: every installed header compiled alone at C++17 with only include/ on
# the include path; the README's example and the boundary program through the CMake
# package and through pkg-config at C++20 (consumer/CMakeLists.txt). The example
# loads AS1 (as1-oc-214.stp, the CAx-IF's STEP assembly of plates, brackets, nuts and
# bolts: a real file with nested sub-assemblies) through the installed library and
# exports it; its figures must be those the installed zotprs gives for the file.
#
# zotprs is built from tools/ against the package too, and writes what the installed
# zotprs writes: the command line reaches the library through its installed API only.
# `bounds` measures AS1's and the 2CylinderEngine's bounding box from the tree's meshes
# and world placements, which must be the extent the installed zotprs info prints.
#
# Expects: PREFIX, WORK_DIR, CONSUMER_DIR, TOOLS_DIR, GENERATOR, MAKE_PROGRAM, CXX_COMPILER,
# CXX_FLAGS, EXE_LINKER_FLAGS, BUILD_TYPE, INCLUDEDIR, LIBDIR, SAMPLE, AS1, ENGINE, README,
# OCCT_INCLUDE_DIR.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${WORK_DIR})

# The README shows the examples as they are.
file(READ ${README} readme)
foreach(shown_example main.cpp xcaf_example.cpp)
  file(READ ${CONSUMER_DIR}/${shown_example} example)
  string(FIND "${readme}" "```cpp\n${example}```" shown)
  if(shown EQUAL -1)
    message(FATAL_ERROR "README.md does not show ${CONSUMER_DIR}/${shown_example} as it is")
  endif()
endforeach()

function(configure_and_build source build)
  execute_process(COMMAND ${CMAKE_COMMAND}
      -S ${source} -B ${build} -G ${GENERATOR}
      -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
      -DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}
      -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      -DCMAKE_PREFIX_PATH=${PREFIX}
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      ${ARGN}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building ${source} failed:\n${output}${errors}")
  endif()
endfunction()

# Each installed header alone, with nothing but the prefix's include/ on the path (and
# Open CASCADE's headers, which the XCAF host's include).
set(headers_dir ${WORK_DIR}/headers)
file(GLOB_RECURSE headers RELATIVE ${PREFIX}/${INCLUDEDIR} ${PREFIX}/${INCLUDEDIR}/*.h)
set(sources)
foreach(header ${headers})
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${headers_dir}/${name}.cpp "#include <${header}>\n")
  list(APPEND sources ${name}.cpp)
endforeach()
file(WRITE ${headers_dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(ZOTPrsExportHeaders LANGUAGES CXX)
add_library(headers OBJECT ${sources})
set_target_properties(headers PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_compile_options(headers PRIVATE -Wall -Wextra -Wpedantic -Werror)
target_include_directories(headers PRIVATE ${PREFIX}/${INCLUDEDIR})
target_include_directories(headers SYSTEM PRIVATE ${OCCT_INCLUDE_DIR})
")
configure_and_build(${headers_dir} ${WORK_DIR}/headers-build)
list(LENGTH headers count)
message(STATUS "${count} installed headers compile alone")

set(consumer_build ${WORK_DIR}/consumer)
configure_and_build(${CONSUMER_DIR} ${consumer_build} -DTOOLS_DIR=${TOOLS_DIR})
# The package must come from the fresh prefix, not from the build tree.
file(STRINGS ${consumer_build}/CMakeCache.txt package_dir REGEX "^ZOTPrsExport_DIR:")
string(REGEX REPLACE "^[^=]*=" "" package_dir "${package_dir}")
if(NOT package_dir STREQUAL "${PREFIX}/${LIBDIR}/cmake/ZOTPrsExport")
  message(FATAL_ERROR "package found at ${package_dir}, not in ${PREFIX}")
endif()

set(variants "")
if(EXISTS ${consumer_build}/example_pkgconfig)
  list(APPEND variants _pkgconfig)
else()
  message(STATUS "pkg-config not found: the pkg-config consumers are not built")
endif()

function(run program)
  execute_process(COMMAND ${consumer_build}/${program} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message(STATUS "${program} ${ARGN}:\n${output}${errors}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} failed (${result}): ${output}${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# What the installed zotprs says of `file`: "N bytes, M nodes, K entries".
function(zotprs_figures file out)
  execute_process(COMMAND ${PREFIX}/bin/zotprs export ${file} --format raw
      --output ${WORK_DIR}/export.bin COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${PREFIX}/bin/zotprs validate ${WORK_DIR}/export.bin
    OUTPUT_VARIABLE validated COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "of [0-9]+ bytes, [0-9]+ nodes, [0-9]+ entries" figures "${validated}")
  set(${out} "${figures}" PARENT_SCOPE)
endfunction()

set(inputs ${SAMPLE})
if(EXISTS ${AS1})
  list(APPEND inputs ${AS1})
endif()
# The Open CASCADE application exports the document it built.
run(xcaf_example)
if(NOT output MATCHES "^export sequence of [0-9]+ bytes\n$")
  message(FATAL_ERROR "xcaf_example printed no export sequence")
endif()
foreach(variant "" ${variants})
  run(boundary${variant})
  foreach(input ${inputs})
    run(example${variant} ${input})
    zotprs_figures(${input} figures)
    if(NOT output MATCHES "^ZOTPrsExport [0-9.]+: valid export sequence ${figures}\n")
      message(FATAL_ERROR "example${variant} ${input} disagrees with zotprs (${figures})")
    endif()
  endforeach()
endforeach()
# The tool built against the package writes the installed tool's bytes.
foreach(input ${inputs})
  foreach(format raw json)
    foreach(tool ${PREFIX}/bin/zotprs ${consumer_build}/zotprs_from_package)
      get_filename_component(name ${tool} NAME)
      execute_process(COMMAND ${tool} export ${input} --format ${format}
          --output ${WORK_DIR}/${name}.${format} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    file(SHA256 ${WORK_DIR}/zotprs.${format} installed)
    file(SHA256 ${WORK_DIR}/zotprs_from_package.${format} rebuilt)
    if(NOT installed STREQUAL rebuilt)
      message(FATAL_ERROR "zotprs built against the package writes other ${format} for ${input}")
    endif()
  endforeach()
endforeach()
message(STATUS "zotprs builds against the installed package alone")

# The bounding box a consumer measures from the tree is the extent zotprs info prints.
foreach(input ${AS1} ${ENGINE})
  if(NOT EXISTS ${input})
    continue()
  endif()
  execute_process(COMMAND ${PREFIX}/bin/zotprs info ${input} --format json
    OUTPUT_VARIABLE info COMMAND_ERROR_IS_FATAL ANY)
  set(extent "")
  foreach(end min max)
    foreach(axis 0 1 2)
      string(JSON value GET "${info}" bounds ${end} ${axis})
      list(APPEND extent ${value})
    endforeach()
  endforeach()
  run(bounds ${input} ${extent})
endforeach()

if(NOT EXISTS ${AS1})
  message(STATUS "SKIPPED: AS1 is not fetched (${AS1}): scripts/fetch-test-data.sh")
endif()
