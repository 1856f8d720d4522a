// The about box and the menu texts of the real X_Vitrel.dll, opened the way
// the host opens them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "resources/resource.h"
#include "screenshot.h"
#include "text.h"
#include "vitrel_session.h"

namespace {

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
    SessionOptions options;
    options.language = c.language;
    START_SESSION(session, options);
    RunAboutBox(session, {[&](HWND dialog) {
      EXPECT_EQ(WindowText(dialog), c.title);
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), session.mainWindow());
      EXPECT_FALSE(IsWindowEnabled(session.mainWindow())) << "the box is not modal";
      // Only the title follows the language.
      EXPECT_EQ(ItemText(dialog, IDC_ABOUT_GROUP), "Vitrel - Plugin de zapping");
      EXPECT_EQ(ItemText(dialog, IDC_WEB_LINK), "http://vitrel.example/");
      EXPECT_EQ(ItemText(dialog, IDOK), "OK");
      HWND credits = FindWindowExW(dialog, nullptr, L"Static", nullptr);
      EXPECT_EQ(WindowText(credits), "Made by the Vitrel project team");
      ExpectTextFits(GetDlgItem(dialog, IDC_WEB_LINK), 0);
      ExpectTextFits(credits, 0);
      ExpectTextFits(GetDlgItem(dialog, IDC_ABOUT_GROUP), 2 * GetSystemMetrics(SM_CXEDGE) + 8);
      std::string error;
      EXPECT_TRUE(SaveScreenshot(dialog, c.screenshot, &error)) << error;
      Click(dialog, IDOK);
    }});
  }
}

// OK, Escape and the close box all end the box.
TEST(AboutBox, EndsByOkEscapeAndTheCloseBox) {
  struct Case {
    const char* how;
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
    EXPECT_TRUE(IsWindowEnabled(session.mainWindow())) << "the main window stays disabled";
  }
}

}  // namespace

namespace {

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
    ASSERT_EQ(GetMenuItemCount(popup), 4);
    EXPECT_EQ(MenuText(popup, 0), c.run);
    EXPECT_EQ(MenuText(popup, 1), c.preferences);
    EXPECT_EQ(GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
    EXPECT_EQ(MenuText(popup, 3), c.about);
    DestroyMenu(bar);
  }
}

}  // namespace
