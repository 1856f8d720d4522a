// The resources compiled into X_Vitrel.dll: the string tables in both
// languages, the two dialog templates and the menu resource.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "resources/resource.h"
#include "text.h"

namespace {

// MAKELANGID puts the sublanguage above the ten bits of the primary language, so these are 0x0409
// and 0x040C; Canadian French would be a different id.
const LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const LANGID kFrench = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);

// Each test gets a new fixture and so its own load of the DLL. Resource copies out raw bytes;
// String decodes one string-table entry from them, and the dialog tests hand them to
// TemplateReader.
class VitrelResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // As a data file the DLL is only mapped: DllMain does not run and its imports are not
    // resolved.
    module = LoadLibraryExA("X_Vitrel.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << "X_Vitrel.dll does not load, error " << GetLastError();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a failed assertion in SetUp, when module is still null.
    if (module) FreeLibrary(module);
  }

  // The bytes of resource `name` of `type` in exactly `language`; empty when absent.
  std::vector<BYTE> Resource(LPCSTR type, int name, LANGID language) const {
    HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(name), language);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes) return {};
    // The locked bytes belong to the module and need no release of their own; the copy stays valid
    // after FreeLibrary.
    return std::vector<BYTE>(bytes, bytes + SizeofResource(module, found));
  }

  // String `id` of its table block in `language` (UTF-8); "(none)" when the
  // block has no string at that place.
  std::string String(int id, LANGID language) const {
    // Strings are stored in blocks of 16, numbered from 1. Id 31030 is 16 * 1939 + 6, so it has
    // index 6 in block 1940.
    std::vector<BYTE> block = Resource(RT_STRING, (id >> 4) + 1, language);
    const WCHAR* at = reinterpret_cast<const WCHAR*>(block.data());
    const WCHAR* end = at + block.size() / sizeof(WCHAR);
    // An entry is a length word followed by that many UTF-16 units without a terminator, and an
    // unused place is a lone 0. Stepping by 1 + length passes both kinds.
    for (int i = 0; i < (id & 15) && at < end; ++i) at += 1 + *at;
    // A missing block gives at == end at once, so it reads the same as an empty place in a block
    // that exists.
    if (at >= end || *at == 0) return "(none)";
    return Utf8(std::wstring(at + 1, at + 1 + *at));
  }

  HMODULE module = nullptr;
};

TEST_F(VitrelResources, StringTablesHoldTheTextsOfBothLanguages) {
  struct Case {
    int id;
    const char* english;
    const char* french;
  };
  static const Case cases[] = {
      {IDS_ABOUT_TITLE, "About Vitrel", "A propos de Vitrel"},
      {IDS_DESCRIPTION, "Vitrel - The zapping plugin of Ondavi", "Vitrel - Le plugin de zapping de Ondavi"},
      {IDS_CANCEL, "Cancel", "Annuler"},
      {IDS_FIRST_CHANNEL, "First channel", "Première chaîne"},
      {IDS_ALL_CHANNELS, "Zapping on all channels", "Zapping sur toutes les chaînes"},
      {IDS_QUALITY_HIGH, "High", "Haute"},
      {IDS_COLUMNS, "Number of columns", "Nombre de colonnes"},
      {IDS_ROWS, "Number of rows", "Nombre de lignes"},
      {IDS_ZAP_TIME, "Zapping time (ms)", "Temps de zapping (ms)"},
      {IDS_MENU_ABOUT, "About Vitrel", "A propos de"},
      {IDS_MENU_PREFERENCES, "Preferences", "Préférences"},
      {IDS_MENU_RUN, "Run", "Marche"},
      {IDS_PREFERENCES_TITLE, "Preferences", "Préférences"},
      {IDS_QUALITY, "Quality", "Qualité"},
      {IDS_QUALITY_STANDARD, "Standard", "Normal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("string " + std::to_string(c.id));
    EXPECT_EQ(String(c.id, kEnglish), c.english);
    EXPECT_EQ(String(c.id, kFrench), c.french);
  }
}

TEST_F(VitrelResources, IdsWithoutTextHaveNoString) {
  // Blocks 1940 and 1941 cover 31024 to 31055; 31024 to 31027 are other ids.
  static const int ids[] = {31024, 31025, 31026, 31027, 31030, 31039, 31045, 31050, 31055};
  for (int id : ids) {
    SCOPED_TRACE("string " + std::to_string(id));
    EXPECT_EQ(String(id, kEnglish), "(none)");
    EXPECT_EQ(String(id, kFrench), "(none)");
  }
}

// One dialog template as stored: the dialog and its controls in template order.
struct TemplateItem {
  DWORD id;
  std::string windowClass;  // an ordinal of a system class as its name
  DWORD style;
  std::string text;
  short x, y, cx, cy;
};

struct DialogTemplate {
  bool extended = false;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string title;
  WORD pointSize = 0;
  std::string face;
  std::vector<TemplateItem> items;
};

// A forward-only reader of the extended dialog template format. The helpers share the position
// `at`, so a field that is not wanted must still be read to get past it. A read beyond the end
// gives 0 and still advances, which ends texts and the loop over the controls when a template is
// cut short.
class TemplateReader {
 public:
  // Keeps a reference, so the vector must outlive the reader. A temporary vector is enough when
  // Read is called in the same expression, since the returned dialog owns its strings.
  explicit TemplateReader(const std::vector<BYTE>& bytes) : bytes(bytes) {}

  DialogTemplate Read() {
    DialogTemplate dialog;
    // The fixed part of the header takes 26 bytes and begins with version 1 and signature 0xFFFF,
    // read in that order by the ||. An absent resource arrives as an empty vector and fails the
    // size check, leaving `extended` false.
    if (bytes.size() < 26 || Word() != 1 || Word() != 0xFFFF) return dialog;
    dialog.extended = true;
    Dword();  // help id
    Dword();  // extended style
    dialog.style = Dword();
    WORD count = Word();
    dialog.x = Short(), dialog.y = Short(), dialog.cx = Short(), dialog.cy = Short();
    NameOrOrdinal();  // menu
    NameOrOrdinal();  // class
    dialog.title = Text();
    // The font fields are stored only with this style bit; reading them without it would take the
    // start of the first control for a font.
    if (dialog.style & DS_SETFONT) {
      dialog.pointSize = Word();
      Word();  // weight
      Word();  // italic and character set
      dialog.face = Text();
    }
    for (WORD i = 0; i < count && at < bytes.size(); ++i) {
      // Controls start on 4-byte boundaries counted from the template's start: position 62 becomes
      // 64, and 64 stays 64.
      at = (at + 3) & ~size_t(3);
      TemplateItem item;
      Dword();  // help id
      Dword();  // extended style
      item.style = Dword();
      item.x = Short(), item.y = Short(), item.cx = Short(), item.cy = Short();
      item.id = Dword();
      item.windowClass = NameOrOrdinal();
      item.text = NameOrOrdinal();
      at += Word();  // creation data
      dialog.items.push_back(item);
    }
    return dialog;
  }

 private:
  WORD Word() {
    WORD value = at + 2 <= bytes.size() ? WORD(bytes[at] | bytes[at + 1] << 8) : 0;
    at += 2;
    return value;
  }
  short Short() { return static_cast<short>(Word()); }
  DWORD Dword() {
    // The low word is read in a statement of its own because the operands of | have no fixed order
    // of evaluation. Bytes 00 00 00 50 give 0x0000, then 0x5000, hence 0x50000000.
    DWORD low = Word();
    return low | DWORD(Word()) << 16;
  }
  std::string Text() {
    std::wstring text;
    while (WORD c = Word()) text += static_cast<wchar_t>(c);
    return Utf8(text);
  }
  std::string NameOrOrdinal() {
    // Peeks without moving, since a word other than 0xFFFF is the first character of a text, or
    // the 0 that stands for none, and Text has to read it.
    if (at + 2 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] == 0xFF) {
      Word();
      static const char* const systemClasses[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
      WORD ordinal = Word();
      // Ordinal 0x82 gives index 2, "Static"; one outside the table comes out as its number, such
      // as "#7".
      if (ordinal >= 0x80 && ordinal < 0x86) return systemClasses[ordinal - 0x80];
      return "#" + std::to_string(ordinal);
    }
    return Text();
  }

  const std::vector<BYTE>& bytes;
  size_t at = 0;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

void ExpectItems(const std::vector<TemplateItem>& got, const std::vector<TemplateItem>& expected) {
  // A fatal assertion leaves only this function, which keeps the loop from indexing past the end
  // of `got`; the calling test goes on.
  ASSERT_EQ(got.size(), expected.size()) << "controls in the template";
  for (size_t i = 0; i < expected.size(); ++i) {
    const TemplateItem& g = got[i];
    const TemplateItem& e = expected[i];
    SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(static_cast<int>(e.id)));
    EXPECT_EQ(g.id, e.id);
    // Class names are not case-sensitive, and the resource compiler stores them in capitals.
    EXPECT_EQ(Lower(g.windowClass), Lower(e.windowClass));
    EXPECT_EQ(g.style, e.style) << std::hex << "got style 0x" << g.style << ", expected 0x" << e.style;
    EXPECT_EQ(g.text, e.text);
    EXPECT_EQ(g.x, e.x);
    EXPECT_EQ(g.y, e.y);
    EXPECT_EQ(g.cx, e.cx);
    EXPECT_EQ(g.cy, e.cy);
  }
}

const DWORD kChild = WS_CHILD | WS_VISIBLE;
const DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | ES_NUMBER;
// UDS_AUTOBUDDY attaches the arrows to the preceding control, so in the template a spin has to
// come right after its edit field.
const DWORD kSpin = kChild | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
const DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
// The 32-bit form of -1, the usual id of a control that needs no id of its own.
const DWORD kNoId = 0xFFFFFFFF;

TEST_F(VitrelResources, AboutBoxTemplate) {
  EXPECT_TRUE(Resource(RT_DIALOG, IDD_ABOUT, kEnglish).empty()) << "the French template is the only copy";
  DialogTemplate about = TemplateReader(Resource(RT_DIALOG, IDD_ABOUT, kFrench)).Read();
  ASSERT_TRUE(about.extended) << "no extended French template 31022";
  EXPECT_EQ(about.style, DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
  EXPECT_EQ(about.x, 0);
  EXPECT_EQ(about.y, 0);
  // Sizes are in dialog units, which scale with the dialog's font: the same numbers under another
  // face or point size make a window of another size in pixels.
  EXPECT_EQ(about.cx, 277);
  EXPECT_EQ(about.cy, 202);
  EXPECT_EQ(about.title, "A propos de Vitrel");
  EXPECT_EQ(about.pointSize, 8);
  EXPECT_EQ(about.face, "MS Sans Serif");
  ExpectItems(about.items,
              {
                  {IDOK, "Button", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 114, 178, 50, 14},
                  {IDC_ABOUT_GROUP, "Button", kChild | BS_GROUPBOX, "Vitrel - Plugin de zapping", 7, 7, 264, 160},
                  {IDC_WEB_LINK, "Button", kChild | BS_OWNERDRAW | WS_TABSTOP, "http://vitrel.example/", 101,
                   22, 74, 14},
                  {kNoId, "Static", kLabel, "Made by the Vitrel project team", 19, 148, 172, 12},
              });
}

TEST_F(VitrelResources, PreferencesTemplate) {
  EXPECT_TRUE(Resource(RT_DIALOG, IDD_PREFERENCES, kEnglish).empty()) << "the French template is the only copy";
  DialogTemplate prefs = TemplateReader(Resource(RT_DIALOG, IDD_PREFERENCES, kFrench)).Read();
  ASSERT_TRUE(prefs.extended) << "no extended French template 31023";
  // No system menu, so no close box.
  EXPECT_EQ(prefs.style, DWORD(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT));
  EXPECT_EQ(prefs.x, 0);
  EXPECT_EQ(prefs.y, 0);
  EXPECT_EQ(prefs.cx, 177);
  EXPECT_EQ(prefs.cy, 197);
  EXPECT_EQ(prefs.title, "Préférence");
  EXPECT_EQ(prefs.pointSize, 8);
  EXPECT_EQ(prefs.face, "MS Sans Serif");
  // This class has no ordinal, so the template stores its name and NameOrOrdinal returns it
  // through Text.
  const char* spin = "msctls_updown32";
  ExpectItems(prefs.items,
              {
                  {IDC_ROWS, "Edit", kEdit, "", 110, 21, 35, 12},
                  {IDC_ROWS_SPIN, spin, kSpin, "", 145, 21, 11, 13},
                  {IDC_COLUMNS, "Edit", kEdit, "", 110, 42, 35, 12},
                  {IDC_COLUMNS_SPIN, spin, kSpin, "", 145, 41, 11, 13},
                  {IDC_ZAP_TIME, "Edit", kEdit, "", 110, 63, 35, 12},
                  {IDC_ZAP_TIME_SPIN, spin, kSpin, "", 144, 63, 11, 13},
                  {IDCANCEL, "Button", kChild | BS_PUSHBUTTON | BS_CENTER | WS_TABSTOP, "Cancel", 107, 175, 50, 14},
                  {IDOK, "Button", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 24, 175, 50, 14},
                  {IDC_ROWS_LABEL, "Static", kLabel, "Nombre de ligne", 19, 21, 55, 10},
                  {IDC_COLUMNS_LABEL, "Static", kLabel, "Nombre de colonne", 19, 42, 70, 10},
                  {IDC_ZAP_TIME_LABEL, "Static", kLabel, "Temps de zapping (ms)", 19, 63, 75, 10},
                  {IDC_ALL_CHANNELS, "Button", kChild | BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP,
                   "Zapping sur toutes chaînes", 19, 105, 126, 10},
                  {IDC_FIRST_CHANNEL, "Edit", kEdit, "", 110, 84, 35, 12},
                  {IDC_FIRST_CHANNEL_SPIN, spin, kSpin, "", 145, 83, 11, 13},
                  {IDC_FIRST_CHANNEL_LABEL, "Static", kLabel, "Première chaîne", 19, 84, 75, 10},
                  {kNoId, "Button", kChild | BS_GROUPBOX, "Vitrel", 7, 4, 157, 152},
                  {IDC_QUALITY_LABEL, "Static", kLabel, "Qualité", 23, 129, 43, 8},
                  {IDC_QUALITY, "ComboBox", kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, "", 72, 127, 71, 30},
              });
}

std::string MenuItemText(HMENU menu, UINT position) {
  WCHAR text[64] = L"";
  // Looks up by position because a separator and a popup entry have no command id to search for. A
  // separator leaves the buffer empty, and a text is cut after 63 characters.
  GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
  return Utf8(text);
}

TEST_F(VitrelResources, MenuResource) {
  EXPECT_TRUE(Resource(RT_MENU, IDR_VITREL_MENU, kEnglish).empty()) << "the menu resource is French only";
  std::vector<BYTE> bytes = Resource(RT_MENU, IDR_VITREL_MENU, kFrench);
  ASSERT_FALSE(bytes.empty()) << "no French menu 31027";
  // Building the menu from the bytes just found tests exactly the French copy, where LoadMenu
  // would let the system choose the language.
  HMENU bar = LoadMenuIndirectW(bytes.data());
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 1);
  EXPECT_EQ(MenuItemText(bar, 0), "Vitrel");
  HMENU popup = GetSubMenu(bar, 0);
  ASSERT_NE(popup, nullptr);

  struct Item {
    UINT id;
    UINT state;
    const char* text;
  };
  static const Item items[] = {
      {IDM_RUN, MF_CHECKED, "Marche\tX"},
      {IDM_PREFERENCES, 0, "Préférences\tAlt+1"},
      {0, MF_SEPARATOR, ""},
      {IDM_ABOUT, 0, "A propos\tAlt+2"},
  };
  ASSERT_EQ(GetMenuItemCount(popup), 4);
  for (UINT i = 0; i < 4; ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    EXPECT_EQ(GetMenuItemID(popup, static_cast<int>(i)), items[i].id);
    // Only the check mark and separator bits are compared; other state bits, such as graying, are
    // masked out.
    EXPECT_EQ(GetMenuState(popup, i, MF_BYPOSITION) & (MF_CHECKED | MF_SEPARATOR), items[i].state);
    EXPECT_EQ(MenuItemText(popup, i), items[i].text);
  }
  // Destroys the popup too, which belongs to the bar.
  DestroyMenu(bar);
}

}  // namespace
