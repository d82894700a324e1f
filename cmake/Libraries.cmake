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
  if(arg_HEADERS)
    list(LENGTH arg_UNPARSED_ARGUMENTS count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "rumble_export_headers(${target}): HEADERS takes exactly one folder")
    endif()
    set(folder "${arg_UNPARSED_ARGUMENTS}")
    # A link to the whole folder from an earlier configure must not receive links of its own:
    # they would land in the source tree.
    if(IS_SYMLINK "${root}/${folder}")
      file(REMOVE "${root}/${folder}")
    endif()
    file(MAKE_DIRECTORY "${root}/${folder}")
    foreach(header IN LISTS arg_HEADERS)
      if(NOT EXISTS "${CMAKE_SOURCE_DIR}/${folder}/${header}")
        message(FATAL_ERROR "rumble_export_headers(${target}): no ${folder}/${header}")
      endif()
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}/${header}" "${root}/${folder}/${header}" SYMBOLIC)
    endforeach()
  else()
    foreach(folder IN LISTS arg_UNPARSED_ARGUMENTS)
      if(NOT IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${folder}")
        message(FATAL_ERROR "rumble_export_headers(${target}): no folder ${folder}")
      endif()
      if(IS_DIRECTORY "${root}/${folder}" AND NOT IS_SYMLINK "${root}/${folder}")
        file(REMOVE_RECURSE "${root}/${folder}")
      endif()
      get_filename_component(parent "${root}/${folder}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endforeach()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
