# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(RUMBLE_WERROR)
  add_compile_options(-Werror)
endif()
if(RUMBLE_SANITIZE)
  # -O1 keeps the reports exact and the run quick; line tables are all a report's stack needs,
  # and they halve the build against full debug information.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# A fuzz build instruments all the code the fuzz targets run, not just their entry files:
# libFuzzer needs the coverage to steer its inputs, and the sanitizers must see every access.
if(RUMBLE_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RUMBLE_BUILD_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
