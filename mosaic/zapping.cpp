// The zapping controller: starting and stopping a run, the per-picture
// control of switches, settling and zapping, and the double-click jump.
#include <windows.h>

#include "resources/resource.h"
#include "vitrel_plug.h"

namespace {

const char kStartNotice[] = "Vitrel start";
const char kStopNotice[] = "Vitrel stop";

}  // namespace

// A start while a run is going on replaces that run: the host's channel and
// mode flag are then the run's own, so the new run keeps what the user had
// before the first start, for its stop to give back. Only a start begins a
// run and only a stop ends it; pictures and SetActive before the first start
// make no run of their own.
void VitrelPlug::SetRunState(bool run, bool tellHost) {
  HMENU menu = HostMenuBar();
  currentCell = 0;
  if (run) {
    if (!host) return;
    const bool replacesRun = runGoingOn;
    runGoingOn = true;
    host->Notify(kStartNotice);
    ClearPlanes();
    int32_t count = 0;
    int32_t current = 0;
    Channels()->GetChannelState(&count, &current);
    switching = current != firstChannel;
    switchFromChannel = current;
    if (!replacesRun) savedChannel = current;
    lastSwitchTick = GetTickCount();
    active = true;
    outputActive = true;
    if (menu) CheckMenuItem(menu, IDM_RUN, MF_BYCOMMAND | MF_CHECKED);
    if (!replacesRun) savedModeFlag = Channels()->GetModeFlag();
    Channels()->SetModeFlag(true, 0);
    Channels()->SetChannel(firstChannel, 0, 0);
    return;
  }

  active = false;
  outputActive = false;
  runGoingOn = false;
  if (host && tellHost) {
    host->Notify(kStopNotice);
    Channels()->SetChannel(savedChannel, 0, 0);
    for (auto& column : channelMap)
      for (int32_t& channel : column) channel = -1;
    Channels()->SetModeFlag(savedModeFlag, 0);
  }
  if (menu) CheckMenuItem(menu, IDM_RUN, MF_BYCOMMAND | MF_UNCHECKED);
}

// Elapsed times are unsigned differences of tick counts, so that the wrap of
// the counter does not disturb them. It never tests `active`.
void VitrelPlug::DoVideoProcessing() {
  if (switching) {
    int32_t count = 0;
    int32_t current = 0;
    Channels()->GetChannelState(&count, &current);
    if (current != switchFromChannel) {
      lastSwitchTick = GetTickCount();
      switching = false;
    }
    return;
  }
  if (GetTickCount() - lastSwitchTick >= kSettleTime) {
    RenderStep();
    // The cell changes only after a picture of odd index has been drawn.
    // Before the first Init there are no settings, so no grid to move on in
    // and no channel to tune.
    const uint32_t cells = static_cast<uint32_t>(columns * rows);
    if (cells > 0 && GetTickCount() - lastSwitchTick >= static_cast<uint32_t>(zapTime) &&
        (frameInfo->fieldIndex & 1)) {
      currentCell = (currentCell + 1) % cells;
      StepChannel();
    }
  }
  outputActive = active;
}

void VitrelPlug::StepChannel() {
  int32_t count = 0;
  int32_t current = 0;
  Channels()->GetChannelState(&count, &current);
  switchFromChannel = current;
  // The sum is formed only below the count, where it cannot overflow: a
  // current channel at or beyond the count, INT_MAX included, wraps to 1.
  const bool wraps = !(current < count && current + 1 < count);
  int32_t next = wraps ? 1 : current + 1;
  // With one channel any current channel but 0 ends the wait.
  if (wraps && count == 1) switchFromChannel = 0;
  if (!allChannels && currentCell == 0) next = firstChannel;
  channelMap[currentCell % static_cast<uint32_t>(columns)][currentCell / static_cast<uint32_t>(columns)] = next;
  Channels()->SetChannel(next, 0, 0);
  if (next == switchFromChannel) {
    // The host is asked for the channel it is on and will report no other:
    // the switch has taken effect now.
    lastSwitchTick = GetTickCount();
    switching = false;
    return;
  }
  switching = true;
}

int32_t VitrelPlug::CellAtPoint(uint32_t x, uint32_t y) {
  RECT client;
  // Without a client area (the host's window is gone) there is no cell.
  if (!GetClientRect(host->mainWindow, &client)) return -1;
  const uint32_t cellWidth = static_cast<uint32_t>(client.right - client.left) / static_cast<uint32_t>(columns);
  const uint32_t cellHeight = static_cast<uint32_t>(client.bottom - client.top) / static_cast<uint32_t>(rows);
  // A client area narrower or lower than the grid has no cells to hit.
  if (cellWidth == 0 || cellHeight == 0) return -1;
  const uint32_t column = x / cellWidth;
  const uint32_t row = y / cellHeight;
  if (column >= static_cast<uint32_t>(columns) || row >= static_cast<uint32_t>(rows)) return -1;
  return channelMap[column][row];
}

void VitrelPlug::JumpToCell(uint32_t x, uint32_t y) {
  const int32_t channel = CellAtPoint(x, y);
  if (channel < 1) return;
  SetRunState(false, true);
  Channels()->SetChannel(channel, 1, 1);
}
