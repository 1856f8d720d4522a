// CLang: serves a module's string tables in English or French.
#include <stdlib.h>
#include <string.h>

#include "util.h"

namespace {

const LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033
const LANGID kFrench = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);        // 1036

// UTIL_LANGUAGE ("en", "fr", "1033" or "1036") chooses the language; without
// it the user's interface language decides, and anything but French is English.
LANGID ChooseLanguage() {
  char setting[16] = "";
  DWORD length = GetEnvironmentVariableA("UTIL_LANGUAGE", setting, sizeof setting);
  // GetEnvironmentVariableA returns 0 for an unset variable and the size it needs when the buffer
  // is too small. Both results skip the comparisons, as an unknown setting falls through them, so
  // the interface language decides.
  if (length > 0 && length < sizeof setting) {
    if (_stricmp(setting, "fr") == 0 || strcmp(setting, "1036") == 0) return kFrench;
    if (_stricmp(setting, "en") == 0 || strcmp(setting, "1033") == 0) return kEnglish;
  }
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH ? kFrench : kEnglish;
}

// A string table block holds 16 counted UTF-16 strings; returns string `index`
// of the block, or null when the block is too short to hold it.
const WCHAR* FindInBlock(const WCHAR* block, DWORD blockChars, int index, int* length) {
  // `at` hops from one count word to the next. With a block that starts 2, 'O', 'K', 0, string 0
  // has its count at 0, string 1 at 3 and string 2 at 4.
  DWORD at = 0;
  for (int i = 0; i < index; ++i) {
    if (at >= blockChars) return nullptr;
    at += 1 + block[at];
  }
  // Both the count word and the characters it announces must lie inside the block. An empty string
  // passes, with a length of 0.
  if (at >= blockChars || at + 1 + block[at] > blockChars) return nullptr;
  *length = block[at];
  return block + at + 1;
}

}  // namespace

CLang::CLang() : module(nullptr), language(kEnglish) { text[0] = '\0'; }

CLang::~CLang() {}

void CLang::LangInit(HINSTANCE instance, LangIDASCII*, int, char*, char*) {
  module = instance;
  language = ChooseLanguage();
}

char* CLang::CLang_GetString(int id) const {
  // The result lives in this member, so the next call overwrites it. A failed lookup returns the
  // empty text, not null.
  text[0] = '\0';
  if (id < 0 || id > 0xFFFF) return text;
  // Id 1000 is in block 1000 / 16 + 1 = 63, at index 1000 & 15 = 8.
  HRSRC resource = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA((id >> 4) + 1), language);
  if (!resource) return text;
  HGLOBAL loaded = LoadResource(module, resource);
  const WCHAR* block = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (!block) return text;
  int length = 0;
  const WCHAR* string = FindInBlock(block, SizeofResource(module, resource) / sizeof(WCHAR), id & 15, &length);
  if (!string || length == 0) return text;
  // The strings are counted, not terminated, so the length goes in and the terminator is written
  // below, in the byte held back here. Text too long for the buffer makes the call return 0 and
  // comes out empty, not cut.
  int written = WideCharToMultiByte(CP_ACP, 0, string, length, text, kTextCapacity - 1, nullptr, nullptr);
  text[written > 0 ? written : 0] = '\0';
  return text;
}

bool CLang::DrawHTTPLink(HWND, long drawItem, unsigned int controlId) const {
  const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(drawItem);
  if (!item || item->CtlID != controlId) return false;

  char caption[256] = "";
  GetWindowTextA(item->hwndItem, caption, sizeof caption);

  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageA(item->hwndItem, WM_GETFONT, 0, 0));
  LOGFONTA face;
  // WM_GETFONT returns null for a control that uses the system font, so a stock font then supplies
  // the face.
  if (!GetObjectA(dialogFont ? dialogFont : GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face)) return false;
  face.lfUnderline = TRUE;
  HFONT linkFont = CreateFontIndirectA(&face);

  HDC dc = item->hDC;
  RECT area = item->rcItem;
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ previousFont = SelectObject(dc, linkFont);
  int previousMode = SetBkMode(dc, TRANSPARENT);
  COLORREF previousColour = SetTextColor(dc, RGB(0, 0, 238));
  DrawTextA(dc, caption, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &area);
  SetTextColor(dc, previousColour);
  SetBkMode(dc, previousMode);
  // The link font must leave the device context before it can be deleted.
  SelectObject(dc, previousFont);
  DeleteObject(linkFont);
  return true;
}
