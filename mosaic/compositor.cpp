// The compositor's part of the plug-in: clearing the planes, choosing the
// plane and source of a render, and timing each render.
#include <windows.h>

#include <stdio.h>

#include "core/cells.h"
#include "vitrel_plug.h"

namespace {

// The performance counter just before the running render, then just after it.
LARGE_INTEGER renderStartCount = {};

// One CDebugLog for each report; the error code is taken before it is made.
void LogFailure(const char* text) {
  const DWORD error = GetLastError();
  CDebugLog log;
  log.LOGWinStringError(1, text, error);
}

}  // namespace

void VitrelPlug::ClearPlanes() {
  for (auto& plane : picturePlanes) vitrel::ClearPlaneLines(plane, frameInfo->width, fieldHeight);
}

void VitrelPlug::RenderCell(uint32_t cell) {
  // Even fields go to plane 0, odd fields and whole frames to plane 1.
  const int plane = frameInfo->interlaced ? (frameInfo->fieldIndex & 1) : 1;
  ShrinkIntoCell(frameInfo->pictures[frameInfo->fieldIndex], picturePlanes[plane], cell);
}

void VitrelPlug::ShrinkIntoCell(BYTE** source, BYTE* plane, uint32_t cell) {
  const vitrel::ShrinkJob job{source,
                              plane,
                              frameInfo->width,
                              fieldHeight,
                              static_cast<uint32_t>(rows),
                              static_cast<uint32_t>(columns),
                              cell,
                              quality != 0};
  vitrel::ShrinkIntoCell(job);
}

// The render of the current cell, timed with the high-resolution counter.
// Without a frequency the duration has no value, so no figure is reported.
void VitrelPlug::RenderStep() {
  LARGE_INTEGER frequency;
  const bool haveFrequency = QueryPerformanceFrequency(&frequency) != 0;
  if (!haveFrequency) LogFailure("Error: QueryPerformanceFrequency in VitrelPlug::DoVideoProcessing: %s");
  if (!QueryPerformanceCounter(&renderStartCount))
    LogFailure("Error: first QueryPerformanceCounter in VitrelPlug::DoVideoProcessing: %s");

  RenderCell(currentCell);

  LARGE_INTEGER end;
  if (!QueryPerformanceCounter(&end)) {
    LogFailure("Error: QueryPerformanceCounter in VitrelPlug::DoVideoProcessing: %s");
    return;
  }
  const int64_t elapsed = end.QuadPart - renderStartCount.QuadPart;
  renderStartCount = end;
  if (!haveFrequency) return;
  const double milliseconds = static_cast<double>(elapsed) * 1000.0 / static_cast<double>(frequency.QuadPart);
  char text[80];
  _snprintf(text, sizeof text - 1, "Info: VitrelPlug::DoVideoProcessing (%.2f ms).\n", milliseconds);
  text[sizeof text - 1] = '\0';
  OutputDebugStringA(text);
}
