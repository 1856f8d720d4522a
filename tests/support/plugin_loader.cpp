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
  video = dynamic_cast<IVideoPlugin*>(generic);
  if (!video) error = "the plug-in object is not an IVideoPlugin";
}

LoadedPlugin::~LoadedPlugin() {
  Destroy();
  if (module) FreeLibrary(module);
}

void LoadedPlugin::Destroy() {
  delete generic;
  generic = nullptr;
  video = nullptr;
}
