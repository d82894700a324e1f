/*
 * Registers a menu scene holding just a backend client and a network manager, and joins the two,
 * also when a manager from an earlier load is still in charge.
 */
#include "app/standin_menu_scene.h"

#include "net/network_manager.h"
#include "net/view_ids.h"
#include "online/database_manager.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"

namespace rumble::app {

void RegisterMenuScene(Engine& engine) {
  engine.RegisterScene("Menu", [](Engine& e) {
    GameObject& backend = e.CreateObject("DatabaseManager");
    auto& db = backend.AddComponent<DatabaseManager>();
    GameObject& nmObj = e.CreateObject("_NetworkManager");
    // The manager before its view: a second one switches its object off first.
    auto& nm = nmObj.AddComponent<NetworkManager>();
    nmObj.AddComponent<NetView>().viewId = view_ids::kNetworkManager;
    nm.databaseManager = Ref<DatabaseManager>(&db);
    // The live manager may be an older one kept across the load; it then needs this scene's new
    // client as well.
    if (NetworkManager* live = e.Instance<NetworkManager>(); live && live != &nm) {
      live->databaseManager = Ref<DatabaseManager>(&db);
    }
  });
}

}  // namespace rumble::app
