/*
 * Loads a plug-in library and obtains its object in steps, stopping at the first failure with a
 * message in error.
 */
#include "plugin_loader.h"

LoadedPlugin::LoadedPlugin(const char* library, IPluginHost* host) {
  module = LoadLibraryA(library);
  if (!module) {
    error = std::string("LoadLibrary(") + library + ") failed, error " + std::to_string(GetLastError());
    return;
  }
  auto getPlugin = reinterpret_cast<GetPluginFunction>(reinterpret_cast<void*>(GetProcAddress(module, "GetPlugin")));
  if (!getPlugin) {
    error = std::string(library) + " exports no GetPlugin";
    return;
  }
  generic = getPlugin(host, module);
  if (!generic) {
    error = "GetPlugin returned null";
    return;
  }
  video = FindVideoPart(generic);
  if (!video) error = "the plug-in object is not an IVideoPlugin";
}

LoadedPlugin::~LoadedPlugin() {
  // The object's code lives in the library, so the object must go first.
  Destroy();
  if (module) FreeLibrary(module);
}

void LoadedPlugin::Destroy() {
  if (generic) generic->Destroy();
  // Clearing the pointers makes a second Destroy, such as the destructor's, do nothing.
  generic = nullptr;
  video = nullptr;
}

void LoadedPlugin::Forget() {
  generic = nullptr;
  video = nullptr;
}
