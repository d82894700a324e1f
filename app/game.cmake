# The game as a library: scenes (the showcase of its art too), templates, content, the client factory
# and the assembly of a match of several clients.
# Tests, benchmarks, the bot demo and the `rumble` program link it.
set(RUMBLE_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/templates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/match_assembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spell_templates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/showcase_scene.cpp)
add_library(rumble_app STATIC ${RUMBLE_GAME_SOURCES})
rumble_export_headers(rumble_app app HEADERS
  content.h templates.h game_scene.h game_client.h match_assembly.h spell_templates.h menu_scene.h room_link.h showcase_scene.h)
target_link_libraries(rumble_app
  PUBLIC rumble_spells rumble_online rumble_platform_ads rumble_net rumble_platform_net rumble_engine
  PRIVATE rumble_match rumble_menu rumble_ads rumble_player rumble_maps rumble_fx
          rumble_platform_net_views nlohmann_json::nlohmann_json)
# A match against bots on this machine, the room service in memory: practice, its
# screenshots, and the page's practice.
add_library(rumble_app_local_match STATIC ${CMAKE_CURRENT_LIST_DIR}/local_match.cpp)
rumble_export_headers(rumble_app_local_match app HEADERS local_match.h)
target_link_libraries(rumble_app_local_match
  PUBLIC rumble_bots rumble_online rumble_net rumble_engine
  PRIVATE rumble_app rumble_match rumble_platform_net_views rumble_platform_net rumble_memory_hub)

# The client's advertising over HTTP from our ad server, played by the engine on the desktop
# and by the page's own media in the browser.
add_library(rumble_app_ads STATIC ${CMAKE_CURRENT_LIST_DIR}/game_ads.cpp)
rumble_export_headers(rumble_app_ads app HEADERS game_ads.h)
if(RUMBLE_WEB)
  target_link_libraries(rumble_app_ads PRIVATE rumble_platform_ads_browser rumble_online rumble_platform_config rumble_engine)
  return()
endif()
target_link_libraries(rumble_app_ads PRIVATE rumble_platform_ads_http rumble_online rumble_platform_config rumble_engine)

# Bots playing a whole match on this machine (`rumble demo`, its tests and benchmark).
add_library(rumble_app_demo STATIC ${CMAKE_CURRENT_LIST_DIR}/demo_match.cpp
  ${CMAKE_CURRENT_LIST_DIR}/demo_commentary.cpp)
# demo_commentary.h stays out of the exported headers: only the runner tells the match.
rumble_export_headers(rumble_app_demo app HEADERS demo_match.h)
target_link_libraries(rumble_app_demo
  PUBLIC rumble_bots rumble_online
  PRIVATE rumble_app rumble_match rumble_player rumble_spells rumble_net rumble_platform_net_views rumble_platform_net
          rumble_memory_hub rumble_online_local rumble_server_enet rumble_engine)
