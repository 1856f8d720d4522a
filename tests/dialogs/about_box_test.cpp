// The about box and the menu texts of the real X_Vitrel.dll, opened the way
// the host opens them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "import_patch.h"
#include "resources/resource.h"
#include "screenshot.h"
#include "text.h"
#include "vitrel_session.h"

namespace {

// The command opens a modal box and returns after the box has closed. The driver therefore has to
// exist before the command, and the count of steps is checked after it.
void RunAboutBox(VitrelSession& session, std::vector<DialogDriver::Step> steps) {
  DialogDriver driver(std::move(steps));
  EXPECT_TRUE(session.Command(IDM_ABOUT)) << "HandleMessage did not take command 31024";
  driver.ExpectAllStepsRan();
}

TEST(AboutBox, TitleFollowsTheLanguage) {
  struct Case {
    const char* language;
    const char* title;
    const char* screenshot;
  };
  static const Case cases[] = {
      {"en", "About Vitrel", "about_en.png"},
      {"fr", "A propos de Vitrel", "about_fr.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The language is fixed in the options before the session starts, so each case needs a session
    // of its own.
    SessionOptions options;
    options.language = c.language;
    START_SESSION(session, options);
    RunAboutBox(session, {[&](HWND dialog) {
      EXPECT_EQ(WindowText(dialog), c.title);
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), session.mainWindow());
      // A modal dialog keeps its owner disabled while it is open, so this can be checked only from
      // inside a step.
      EXPECT_FALSE(IsWindowEnabled(session.mainWindow())) << "the box is not modal";
      // Only the title follows the language.
      EXPECT_EQ(ItemText(dialog, IDC_ABOUT_GROUP), "Vitrel - Plugin de zapping");
      EXPECT_EQ(ItemText(dialog, IDC_WEB_LINK), "http://vitrel.example/");
      EXPECT_EQ(ItemText(dialog, IDOK), "OK");
      EXPECT_EQ(FontFace(dialog), "MS Sans Serif") << "the template's font is not there (Wine's fonts missing?)";
      // The credits are looked up by class: a null title matches any text, so this takes the first
      // Static child of the box.
      HWND credits = FindWindowExW(dialog, nullptr, L"Static", nullptr);
      EXPECT_EQ(WindowText(credits), "Made by the Vitrel project team");
      ExpectTextFits(GetDlgItem(dialog, IDC_WEB_LINK), 0);
      ExpectTextFits(credits, 0);
      // Keeps room for the two edges of the frame and 8 pixels more; with an edge of 2 pixels that
      // is 12.
      ExpectTextFits(GetDlgItem(dialog, IDC_ABOUT_GROUP), 2 * GetSystemMetrics(SM_CXEDGE) + 8);
      std::string error;
      EXPECT_TRUE(SaveScreenshot(dialog, c.screenshot, &error)) << error;
      // The click ends the box, so it comes after the checks and the screenshot, which need the
      // window.
      Click(dialog, IDOK);
    }});
  }
}

// OK, Escape and the close box all end the box.
TEST(AboutBox, EndsByOkEscapeAndTheCloseBox) {
  struct Case {
    const char* how;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*act)(HWND dialog);
  };
  static const Case cases[] = {
      {"OK", [](HWND dialog) { Click(dialog, IDOK); }},
      {"Escape", [](HWND dialog) { PostKey(dialog, VK_ESCAPE); }},
      {"close box", [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    START_SESSION(session, SessionOptions());
    // The driver reports a box that is still open after the step.
    RunAboutBox(session, {c.act});
    // Checked after the command has returned, for every way of closing: ending a modal box has to
    // enable its owner again.
    EXPECT_TRUE(IsWindowEnabled(session.mainWindow())) << "the main window stays disabled";
  }
}

// HTML Help as the about box finds it: the DLL's LoadLibraryA,
// GetModuleHandleA and GetProcAddress are pointed at these, which offer a
// recording HtmlHelpA in place of the HTML Help control, or no control at all.
struct FakeHelp {
  bool available = true;
  // Set by FakeLoadLibraryA when the load succeeds and read by FakeGetModuleHandleA, so the
  // control cannot be found before something has loaded it.
  bool loaded = false;
  int loads = 0;
  std::vector<std::string> calls;
  // The functions that the patches replaced. The fakes pass requests for other modules on to them,
  // so all three must be filled in before the box opens.
  const void* realLoadLibrary = nullptr;
  const void* realModuleHandle = nullptr;
  const void* realProcAddress = nullptr;
};
// The fakes have the signatures of the system functions and no parameter for a context, so they
// reach the state of the running case through this pointer.
FakeHelp* fakeHelp = nullptr;

// Stands for hhctrl.ocx once "loaded"; never a real module's handle.
HMODULE const kHelpModule = reinterpret_cast<HMODULE>(0x7ff10000);

// The comparison ignores case. A null name is legal for GetModuleHandleA, where it means the
// program itself, and must not reach the comparison.
bool IsHelpControl(LPCSTR name) { return name && lstrcmpiA(name, "hhctrl.ocx") == 0; }

HWND WINAPI FakeHtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  // Each call is kept as one line of text, so a test can compare whole calls; a null window shows
  // up as 0.
  fakeHelp->calls.push_back("HtmlHelpA(" + std::to_string(reinterpret_cast<uintptr_t>(caller)) + ", " +
                            (file ? file : "null") + ", " + std::to_string(command) + ", " +
                            std::to_string(data) + ")");
  return nullptr;
}

HMODULE WINAPI FakeLoadLibraryA(LPCSTR name) {
  if (!IsHelpControl(name))
    return reinterpret_cast<HMODULE(WINAPI*)(LPCSTR)>(fakeHelp->realLoadLibrary)(name);
  // Failed loads count too, which is how the test sees a second attempt when the control is
  // missing.
  ++fakeHelp->loads;
  fakeHelp->loaded = fakeHelp->available;
  return fakeHelp->available ? kHelpModule : nullptr;
}

HMODULE WINAPI FakeGetModuleHandleA(LPCSTR name) {
  if (!IsHelpControl(name))
    return reinterpret_cast<HMODULE(WINAPI*)(LPCSTR)>(fakeHelp->realModuleHandle)(name);
  return fakeHelp->loaded ? kHelpModule : nullptr;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (module != kHelpModule)
    return reinterpret_cast<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(fakeHelp->realProcAddress)(module, name);
  // GetProcAddress also takes an ordinal in place of a name, as a value up to 0xFFFF. Such a value
  // is no string pointer, and strcmp would read from a bad address.
  bool byName = reinterpret_cast<uintptr_t>(name) > 0xFFFF;
  return byName && strcmp(name, "HtmlHelpA") == 0 ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeHtmlHelpA)) : nullptr;
}

// A click on the link opens the web page through HTML Help, bound at the
// first click, and leaves the box open; without HTML Help it does nothing.
TEST(AboutBox, LinkOpensTheWebPageAndLeavesTheBoxOpen) {
  const std::string call = "HtmlHelpA(0, http://vitrel.example/, 0, 0)";  // no caller, HH_DISPLAY_TOPIC
  struct Case {
    bool available;
    int expectedLoads;
    std::vector<std::string> expectedCalls;
  };
  // Both cases click twice. With the control present, one load serves two calls; without it, each
  // click tries the load again, which makes two loads and no call.
  const Case cases[] = {
      {true, 1, {call, call}},
      {false, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available ? "with HTML Help" : "without HTML Help");
    START_SESSION(session, SessionOptions());
    FakeHelp help;
    help.available = c.available;
    fakeHelp = &help;
    // The patches are declared after `help`, so they are destroyed before the state that the fakes
    // write to.
    ImportPatch load(session.module(), "kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&FakeLoadLibraryA));
    ImportPatch handle(session.module(), "kernel32.dll", "GetModuleHandleA",
                       reinterpret_cast<void*>(&FakeGetModuleHandleA));
    ImportPatch address(session.module(), "kernel32.dll", "GetProcAddress",
                        reinterpret_cast<void*>(&FakeGetProcAddress));
    ASSERT_TRUE(load.Applied() && handle.Applied() && address.Applied()) << "X_Vitrel.dll's imports are not patched";
    help.realLoadLibrary = load.Original();
    help.realModuleHandle = handle.Original();
    help.realProcAddress = address.Original();

    // Each step after a click runs only while the box is still open.
    RunAboutBox(session, {
                             [&](HWND dialog) {
                               // The patches are already in place when the box opens, so a load
                               // during its creation would be counted here.
                               EXPECT_EQ(help.loads, 0) << "HTML Help was bound before the first click";
                               Click(dialog, IDC_WEB_LINK);
                             },
                             [&](HWND dialog) { Click(dialog, IDC_WEB_LINK); },
                             [&](HWND dialog) { Click(dialog, IDOK); },
                         });
    EXPECT_EQ(help.loads, c.expectedLoads);
    EXPECT_EQ(help.calls, c.expectedCalls);
    fakeHelp = nullptr;
  }
}

}  // namespace

namespace {

// Reads by position, because the popup's title in the bar has no command id to ask for. Text
// beyond 63 characters is cut.
std::string MenuText(HMENU menu, UINT position) {
  WCHAR text[64] = L"";
  GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
  return Utf8(text);
}

TEST(VitrelMenu, ItemTextsFollowTheLanguage) {
  struct Case {
    const char* language;
    const char* run;
    const char* preferences;
    const char* about;
  };
  // The part after the tab is the shortcut, which stays the same in both languages.
  static const Case cases[] = {
      {"en", "Run\tX", "Preferences\tAlt+1", "About Vitrel\tAlt+2"},
      {"fr", "Marche\tX", "Préférences\tAlt+1", "A propos de\tAlt+2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SessionOptions options;
    options.language = c.language;
    START_SESSION(session, options);
    HMENU bar = session.generic().BuildMenu(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(MenuText(bar, 0), "Vitrel");
    HMENU popup = GetSubMenu(bar, 0);
    ASSERT_NE(popup, nullptr);
    // Fixes the layout before the positions are read: two commands, a separator at 2 and the about
    // item at 3.
    ASSERT_EQ(GetMenuItemCount(popup), 4);
    EXPECT_EQ(MenuText(popup, 0), c.run);
    EXPECT_EQ(MenuText(popup, 1), c.preferences);
    // The state holds other flags as well, so the separator bit is masked out before the
    // comparison.
    EXPECT_EQ(GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
    EXPECT_EQ(MenuText(popup, 3), c.about);
    // The bar belongs to the caller here and is attached to no window, so it has to be destroyed
    // by hand; that destroys the popup with it.
    DestroyMenu(bar);
  }
}

}  // namespace
