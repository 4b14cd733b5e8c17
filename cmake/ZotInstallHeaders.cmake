# Run by `cmake --install`: installs the public headers under include/ZOTPrsExport/,
# each with its quoted includes of other installed headers rewritten to the
# <ZOTPrsExport/...> path of their installed place, so that a consumer needs only
# include/ on its include path, whatever the layout of the source tree. A quoted
# include that names no installed header fails the install: an installed header must
# not reach an internal one.
#
# Expects ZOT_HEADER_MANIFEST (lines "SOURCE|DESTINATION", DESTINATION relative to
# include/ZOTPrsExport/), ZOT_HEADER_STAGING (a folder of the build tree for the
# rewritten copies) and ZOT_INCLUDEDIR (the include folder under the prefix).
file(STRINGS "${ZOT_HEADER_MANIFEST}" lines)
set(sources)
set(destinations)
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" pair "${line}")
  list(GET pair 0 source)
  list(GET pair 1 destination)
  list(APPEND sources "${source}")
  list(APPEND destinations "${destination}")
endforeach()

# The installed place of what `header` includes as "name": the file beside it when
# that is installed (where a compiler looks first), else the one installed header
# whose path ends in /name.
function(zot_installed_include header name out)
  get_filename_component(folder "${header}" DIRECTORY)
  get_filename_component(beside "${folder}/${name}" ABSOLUTE)
  list(FIND sources "${beside}" found)
  if(found EQUAL -1)
    set(matches)
    set(index 0)
    foreach(source IN LISTS sources)
      string(LENGTH "/${name}" suffix_length)
      string(LENGTH "${source}" source_length)
      if(source_length GREATER suffix_length)
        math(EXPR start "${source_length} - ${suffix_length}")
        string(SUBSTRING "${source}" ${start} -1 suffix)
        if(suffix STREQUAL "/${name}")
          list(APPEND matches ${index})
        endif()
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    list(LENGTH matches count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${header} includes \"${name}\", which is no installed header "
                          "(or names ${count} of them)")
    endif()
    list(GET matches 0 found)
  endif()
  list(GET destinations ${found} destination)
  set(${out} "ZOTPrsExport/${destination}" PARENT_SCOPE)
endfunction()

set(index 0)
foreach(source IN LISTS sources)
  list(GET destinations ${index} destination)
  math(EXPR index "${index} + 1")
  file(READ "${source}" text)
  string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" includes "${text}")
  foreach(directive IN LISTS includes)
    string(REGEX REPLACE "^.*\"([^\"]+)\"$" "\\1" name "${directive}")
    zot_installed_include("${source}" "${name}" installed)
    string(REPLACE "${directive}" "#include <${installed}>" text "${text}")
  endforeach()
  set(staged "${ZOT_HEADER_STAGING}/ZOTPrsExport/${destination}")
  if(EXISTS "${staged}")
    file(READ "${staged}" old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${staged}" "${text}")
  endif()
  get_filename_component(folder "ZOTPrsExport/${destination}" DIRECTORY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${ZOT_INCLUDEDIR}/${folder}" TYPE FILE
       FILES "${staged}")
endforeach()
