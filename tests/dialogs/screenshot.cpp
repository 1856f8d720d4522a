/*
 * Repaints a window, copies it with its frame into a 32-bit bitmap, and writes that as a PNG
 * beside the program's own directory. The pixels are converted and the GDI objects released before
 * the result is judged, so the later error returns have nothing left to free. A failed step
 * returns false with its reason in `error`, which is left alone on success.
 */
#include "screenshot.h"

#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

COLORREF ReadPixel(const void* bits, int width, int x, int y) {
  const unsigned char* bgrx = static_cast<const unsigned char*>(bits) + 4 * (static_cast<size_t>(y) * width + x);
  return RGB(bgrx[2], bgrx[1], bgrx[0]);
}

}  // namespace

// Drops the program's name, then its directory: C:\build\bin\t.exe gives C:\build\screenshots. A
// path too long for the buffer counts as empty and gives .\screenshots.
std::string ScreenshotFolder() {
  char path[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string program(path, length < sizeof path ? length : 0);
  size_t slash = program.find_last_of("\\/");
  std::string bin = slash == std::string::npos ? "." : program.substr(0, slash);
  size_t parent = bin.find_last_of("\\/");
  return (parent == std::string::npos ? std::string(".") : bin.substr(0, parent)) + "\\screenshots";
}

bool SaveScreenshot(HWND window, const std::string& name, std::string* error) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT frame;
  GetWindowRect(window, &frame);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) {
    *error = "the window has no area";
    return false;
  }

  // A copy of the window as it shows on the desktop, caption included.
  HDC source = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top line first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(source, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, picture);
  BOOL copied = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
  // GDI may batch its drawing; the bitmap's memory must not be read directly before the batch is
  // flushed.
  GdiFlush();

  // Without a Wine virtual desktop the caption is left to a window manager,
  // and the picture would show a black bar in its place.
  POINT client = {0, 0};
  ClientToScreen(window, &client);
  // The probe lies near the caption's top left corner. With the client area 3 right of and 22
  // below the window's corner and a caption of 19, it is pixel (5, 4).
  int x = client.x - frame.left + 2;
  int y = client.y - frame.top - GetSystemMetrics(SM_CYCAPTION) + 1;
  COLORREF caption = bits && x < width && y >= 0 ? ReadPixel(bits, width, x, y) : CLR_INVALID;
  bool captionDrawn = caption == GetSysColor(COLOR_ACTIVECAPTION) || caption == GetSysColor(COLOR_INACTIVECAPTION);

  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  const unsigned char* bgrx = static_cast<const unsigned char*>(bits);
  for (size_t i = 0; bgrx && i < static_cast<size_t>(width) * height; ++i) {
    rgb[3 * i] = bgrx[4 * i + 2];
    rgb[3 * i + 1] = bgrx[4 * i + 1];
    rgb[3 * i + 2] = bgrx[4 * i];
  }
  SelectObject(memory, previous);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(window, source);
  if (!copied || !bgrx) {
    *error = "BitBlt of the window failed, error " + std::to_string(GetLastError());
    return false;
  }

  if (!captionDrawn) {
    *error = "the caption is not drawn (is there a Wine virtual desktop?)";
    return false;
  }

  std::string folder = ScreenshotFolder();
  // Fails without harm when the folder exists; if it cannot be created, the write below reports
  // it.
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string path = folder + "\\" + name;
  if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}
