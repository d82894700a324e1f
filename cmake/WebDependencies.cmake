# The web build's dependencies (emcmake, see scripts/web-build.sh): the libraries that
# scripts/web-deps.sh built from Debian's source packages into RUMBLE_WEB_PREFIX, the
# header-only ones as Debian installs them, and emscripten's own OpenAL (Web Audio).
set(RUMBLE_WEB_PREFIX "" CACHE PATH "where scripts/web-deps.sh installed the web libraries")
if(NOT IS_DIRECTORY "${RUMBLE_WEB_PREFIX}/lib")
  message(FATAL_ERROR "RUMBLE_WEB_PREFIX '${RUMBLE_WEB_PREFIX}' holds no libraries: build with scripts/web-build.sh")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${RUMBLE_WEB_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${RUMBLE_WEB_PREFIX}")

# Debian's header-only libraries, reached through links of their own folders: the host's
# /usr/include as a whole would bring glibc's headers in over emscripten's.
set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
foreach(folder nlohmann spdlog fmt toml++ CLI)
  if(NOT IS_DIRECTORY "/usr/include/${folder}")
    message(FATAL_ERROR "/usr/include/${folder} is missing: scripts/install-deps.sh installs it")
  endif()
  if(NOT EXISTS "${host_headers}/${folder}")
    file(CREATE_LINK "/usr/include/${folder}" "${host_headers}/${folder}" SYMBOLIC)
  endif()
endforeach()
add_library(rumble_host_headers INTERFACE)
target_include_directories(rumble_host_headers SYSTEM INTERFACE "${host_headers}")
add_library(nlohmann_json::nlohmann_json ALIAS rumble_host_headers)
add_library(tomlplusplus::tomlplusplus ALIAS rumble_host_headers)
add_library(CLI11::CLI11 ALIAS rumble_host_headers)
add_library(rumble_web_spdlog INTERFACE)
target_link_libraries(rumble_web_spdlog INTERFACE rumble_host_headers)
# Debian's spdlog is configured for an external fmt; both are used as headers alone.
target_compile_definitions(rumble_web_spdlog INTERFACE SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)
add_library(spdlog::spdlog ALIAS rumble_web_spdlog)

# No threads in the page: the libraries that would take them get nothing.
add_library(rumble_web_no_threads INTERFACE)
add_library(Threads::Threads ALIAS rumble_web_no_threads)

find_package(box2d REQUIRED)
# Emscripten's sysroot has an SDL2 package of its own that fetches its "port" from outside:
# ours is taken by path.
find_package(SDL2 REQUIRED CONFIG PATHS "${RUMBLE_WEB_PREFIX}/lib/cmake/SDL2" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
# SDL2_image decodes PNG with its own stb code here, yet its package file asks for libpng
# whenever PNG is on: a target of that name, linked by nothing, answers it.
if(NOT TARGET PNG::PNG)
  add_library(PNG::PNG INTERFACE IMPORTED)
endif()
find_package(SDL2_image REQUIRED)
find_package(SDL2_ttf REQUIRED)
# Static SDL2_image and SDL2_ttf export only their -static targets.
foreach(lib SDL2_image SDL2_ttf)
  if(NOT TARGET ${lib}::${lib})
    add_library(${lib}::${lib} INTERFACE IMPORTED)
    target_link_libraries(${lib}::${lib} INTERFACE ${lib}::${lib}-static)
  endif()
endforeach()
if(NOT TARGET SDL2::SDL2)
  add_library(SDL2::SDL2 INTERFACE IMPORTED)
  target_link_libraries(SDL2::SDL2 INTERFACE SDL2::SDL2-static)
endif()

add_library(PkgConfig::SODIUM INTERFACE IMPORTED)
target_include_directories(PkgConfig::SODIUM INTERFACE "${RUMBLE_WEB_PREFIX}/include")
target_link_libraries(PkgConfig::SODIUM INTERFACE "${RUMBLE_WEB_PREFIX}/lib/libsodium.a")

add_library(OpenAL::OpenAL INTERFACE IMPORTED)
target_link_options(OpenAL::OpenAL INTERFACE "-lopenal")
