// Wine's own fonts for the dialogs of this test program. Wine finds them only
// in its prefix's font folder; without them "MS Sans Serif" falls back to a
// wider face, and the dialogs look as they never do on a Windows desktop.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

class WineFonts : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string folder = WINE_FONTS_DIR;
    if (folder.empty()) return;  // the dialog tests report the missing face
    // The outline faces (Tahoma for captions, Marlett for their buttons), and
    // of the bitmap faces, which come in one file per code page under the same
    // name, only the Western European "MS Sans Serif": another would lose the accents.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*.ttf").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do AddFontResourceExA((folder + "\\" + found.cFileName).c_str(), FR_PRIVATE, nullptr);
      while (FindNextFileA(search, &found));
      FindClose(search);
    }
    AddFontResourceExA((folder + "\\sserife.fon").c_str(), FR_PRIVATE, nullptr);
  }
};

const ::testing::Environment* const wineFonts = ::testing::AddGlobalTestEnvironment(new WineFonts);

}  // namespace
