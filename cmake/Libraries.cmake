# Every library exports its own include path and nothing else. The path is a folder of the build
# tree, include/<target>/, holding links named after the source folders the library owns
# (include/rumble_match/match -> <source>/match), so `#include "match/game_manager.h"` resolves
# only in code that links rumble_match, and a dependency left out of CMake fails to compile.
#
#   rumble_export_headers(<target> <folder>...)                  whole folders
#   rumble_export_headers(<target> <folder> HEADERS <header>...) some headers of a folder that
#                                                                several libraries share
#
# Libraries and interface libraries export their path PUBLIC (INTERFACE), executables keep it
# to themselves.
function(rumble_export_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS")
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  # Made afresh at each configure: a link left from an earlier layout could otherwise stand in
  # the path of a new one, and whatever is made below it would land in the source tree.
  # (REMOVE_RECURSE removes links, never what they point to.)
  get_property(fresh GLOBAL PROPERTY "RUMBLE_HEADERS_${target}" SET)
  if(NOT fresh)
    set_property(GLOBAL PROPERTY "RUMBLE_HEADERS_${target}" TRUE)
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}")
  endif()
  if(arg_HEADERS)
    list(LENGTH arg_UNPARSED_ARGUMENTS count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "rumble_export_headers(${target}): HEADERS takes exactly one folder")
    endif()
    list(TRANSFORM arg_HEADERS PREPEND "${arg_UNPARSED_ARGUMENTS}/" OUTPUT_VARIABLE links)
  else()
    set(links ${arg_UNPARSED_ARGUMENTS})
  endif()
  foreach(link IN LISTS links)
    if(NOT EXISTS "${CMAKE_SOURCE_DIR}/${link}")
      message(FATAL_ERROR "rumble_export_headers(${target}): there is no ${link}")
    endif()
    # No link inside a linked folder: it would be made in the source tree.
    set(at "${root}")
    string(REPLACE "/" ";" parts "${link}")
    list(POP_BACK parts)
    foreach(part IN LISTS parts)
      string(APPEND at "/${part}")
      if(IS_SYMLINK "${at}")
        message(FATAL_ERROR "rumble_export_headers(${target}): ${link} is inside a folder it already exports")
      endif()
    endforeach()
    get_filename_component(parent "${root}/${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${link}" "${root}/${link}" SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
