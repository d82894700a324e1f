# The game as a library: scenes, templates, content and the client factory.
# Tests, benchmarks, bots and the `rumble` program link it.
set(RUMBLE_GAME_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/content.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/templates.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/game_scene.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/game_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/spell_templates.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bot.cpp)
# The menu screens' scene once it defines its builder; a bare stand-in until then.
option(RUMBLE_STANDIN_MENU "Build the game with the bare stand-in menu scene" OFF)
set(RUMBLE_MENU_SCENE_READY FALSE)
if(NOT RUMBLE_STANDIN_MENU AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/menu_scene.cpp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/menu_scene.cpp")
  file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/menu_scene.cpp" RUMBLE_MENU_BUILDER REGEX "^void RegisterMenuScene\\(")
  if(RUMBLE_MENU_BUILDER)
    set(RUMBLE_MENU_SCENE_READY TRUE)
  endif()
endif()
if(RUMBLE_MENU_SCENE_READY)
  list(APPEND RUMBLE_GAME_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/menu_scene.cpp)
  set(RUMBLE_HAVE_MENU_SCENE 1)
else()
  list(APPEND RUMBLE_GAME_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/standin_menu_scene.cpp)
  set(RUMBLE_HAVE_MENU_SCENE 0)
endif()
add_library(rumble_game STATIC ${RUMBLE_GAME_SOURCES})
target_compile_definitions(rumble_game PRIVATE RUMBLE_HAVE_MENU_SCENE=${RUMBLE_HAVE_MENU_SCENE})
target_link_libraries(rumble_game PUBLIC
  rumble_match rumble_player rumble_spells rumble_maps rumble_fx
  rumble_netmanager rumble_backend_client rumble_netgame rumble_engine
  PRIVATE nlohmann_json::nlohmann_json)
# The menu screens, when they are part of the build.
foreach(lib rumble_menu rumble_online rumble_ads)
  if(TARGET ${lib})
    target_link_libraries(rumble_game PUBLIC ${lib})
  endif()
endforeach()
# Bots playing a whole match on this machine (`rumble demo`, its tests and benchmark).
add_library(rumble_demo STATIC ${CMAKE_CURRENT_SOURCE_DIR}/demo_match.cpp)
target_link_libraries(rumble_demo PUBLIC rumble_game rumble_server_enet)
if(TARGET rumble_local_backend)
  target_link_libraries(rumble_demo PUBLIC rumble_local_backend)
endif()
