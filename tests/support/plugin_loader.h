// Loads a plug-in library as a host does: LoadLibrary, GetPlugin, and the
// IVideoPlugin part of the new object through its type information.
//
//   LoadedPlugin plugin("X_Vitrel.dll", &host);
//   ASSERT_TRUE(plugin.Video()) << plugin.Error();
//   plugin.Video()->DoVideoProcessing();
//   plugin.Destroy();                 // or at the end of its scope
#pragma once

#include <windows.h>

#include <string>

#include "plugin_abi.h"

class LoadedPlugin {
 public:
  LoadedPlugin(const char* library, IPluginHost* host);
  // Destroys the object through its deleting destructor, then frees the library.
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  HMODULE Module() const { return module; }
  GenericPlugin* Generic() const { return generic; }
  VideoPlugin* Video() const { return video; }
  // Which step failed, when Video() is null.
  const std::string& Error() const { return error; }

  // Destroys the plug-in object now; the library stays loaded.
  void Destroy();
  // Lets go of an object that the caller has destroyed itself.
  void Forget();

 private:
  HMODULE module = nullptr;
  GenericPlugin* generic = nullptr;
  VideoPlugin* video = nullptr;
  std::string error;
};
