# Adds every direct subfolder of the current folder that has a CMakeLists.txt,
# in name order: tests/, bench/ and fuzz/ hold one folder per area. Folders named
# as arguments are left out (added elsewhere).
function(rumble_add_subfolders)
  file(GLOB lists RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "*/CMakeLists.txt")
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir "${list_file}" DIRECTORY)
    if(NOT dir IN_LIST ARGN)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
