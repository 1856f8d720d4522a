/*
 * Drives the host through a fixed number of pictures on the picture clock. For each picture
 * RunScript sets the clock, pumps messages, lets CarryOut perform the actions due, has the host
 * process the picture and then writes the snapshots asked for. The actions must be sorted by
 * picture, and CheckScript belongs before the run. Mistakes in the script throw and end the run,
 * while a key nobody takes, a filter that is not loaded or an unexpected dialog is logged as an
 * error and the run goes on.
 */
#include "scripted_run.h"

#include <windows.h>

#include "host_error.h"
#include "host_ids.h"
#include "main_window.h"
#include "picture_clock.h"
#include "scripted_dialogs.h"
#include "standin_host.h"

namespace {

// The picture clock starts well away from zero and from the wrap of the
// tick counter.
const uint32_t kClockStartMs = 100000;

HostError ScriptError(const std::string& name, const ScriptAction& action,
                      const std::string& text) {
  return HostError(HostError::kBadArguments,
                   name + ":" + std::to_string(action.line) + ": " + text);
}

// The double-click goes where the mouse's would: to the window under the
// point, which is the main window unless a child window covers the point.
void DoubleClick(HWND mainWindow, int32_t x, int32_t y) {
  POINT point = {x, y};
  // Looks at direct children only, and returns the main window itself when the point lies on none
  // of them.
  HWND target = ChildWindowFromPointEx(mainWindow, point, CWP_SKIPINVISIBLE);
  if (!target) target = mainWindow;  // outside the window
  // The message carries coordinates relative to the window that receives it. For a child whose
  // client area starts at 100, 50 the point 120, 80 becomes 20, 30.
  if (target != mainWindow) MapWindowPoints(mainWindow, target, &point, 1);
  SendMessageA(target, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(point.x, point.y));
}

void CarryOut(StandinHost& host, MainWindow& window, ScriptedDialogs& dialogs,
              const ScriptAction& action, const std::string& name) {
  HostLog& log = host.hostLog();
  HWND handle = window.handle();
  switch (action.kind) {
    case ScriptAction::kCommand:
      log.Write("command %d", action.first);
      // SendMessageA returns once the command has been handled, so its effect is in place before
      // the picture is processed.
      SendMessageA(handle, WM_COMMAND, MAKEWPARAM(action.first, 0), 0);
      break;
    case ScriptAction::kKey: {
      log.Write("key %s", action.text.c_str());
      const bool translated = window.PressKey(action.key);
      if (!translated) log.Error("key %s: no accelerator takes it", action.text.c_str());
      break;
    }
    case ScriptAction::kDoubleClick:
      log.Write("dblclick %d %d", action.first, action.second);
      DoubleClick(handle, action.first, action.second);
      break;
    case ScriptAction::kFilterSwitch:
      // A null settings pointer is how the host tells that the filter is not loaded.
      if (!host.filterSettings()) {
        log.Error("filter %s: the filter is not loaded", action.first ? "on" : "off");
        break;
      }
      host.SwitchFilter(action.first != 0);
      break;
    case ScriptAction::kFilterSetting: {
      FilterSettings* settings = host.filterSettings();
      if (!settings) {
        log.Error("filter %s: the filter is not loaded", action.text.c_str());
        break;
      }
      // A negative index means the filter has no such key. That is a mistake in the script, so it
      // throws, listing the keys that exist.
      const int32_t index = settings->Find(action.text);
      if (index < 0) {
        std::string keys;
        for (int32_t i = 0; i < settings->count(); ++i)
          keys += std::string(i ? ", " : "") + settings->at(i).key;
        throw ScriptError(name, action,
                          "the filter has no setting " + action.text + " (it has " + keys + ")");
      }
      settings->Set(index, action.first);
      break;
    }
    case ScriptAction::kWindow: {
      // The log gets the size that SetClientSize returns, not the one the script asked for.
      const SIZE size = window.SetClientSize(action.first, action.second);
      log.Write("window client %ldx%ld", size.cx, size.cy);
      break;
    }
    case ScriptAction::kChannel:
      // Channels count from 0, so with four channels 3 is the last one accepted.
      if (action.first < 0 || action.first >= host.channelCount())
        throw ScriptError(name, action, "there is no channel " + std::to_string(action.first));
      log.Write("host tunes %d", action.first);
      host.RequestChannel(action.first);
      break;
    case ScriptAction::kFormat:
      if (host.showsFiles())
        throw ScriptError(name, action,
                          "format: the picture format stays while a channel shows a file");
      log.Write("format %s", action.format.name().c_str());
      host.ChangeFormat(action.format);
      break;
    case ScriptAction::kPrefs:
      log.Write("prefs %s", action.prefs.Describe().c_str());
      // The host's own menu item, which calls ShowPreferences.
      dialogs.ExpectPrefs(action.prefs);
      // The dialog is modal and the message is sent, not posted, so the dialog opens, is answered
      // through the window's ScriptedDialogs and closes before this returns. ExpectPrefs therefore
      // has to come before it and EndPrefs after it.
      SendMessageA(handle, WM_COMMAND, MAKEWPARAM(IDM_HOST_PLUGIN_PREFERENCES, 0), 0);
      dialogs.EndPrefs();
      break;
    // Nothing happens before the picture; RunScript writes both kinds after processing it.
    case ScriptAction::kSnapshot:
    case ScriptAction::kScreenshot:
      break;
  }
}

}  // namespace

void CheckScript(const std::vector<ScriptAction>& actions, uint32_t pictures,
                 const std::string& name) {
  // Pictures count from 0, so a run of 100 ends with picture 99. RunScript would pass over a later
  // action without a word.
  for (const ScriptAction& action : actions)
    if (action.picture >= pictures)
      throw HostError(HostError::kBadArguments, name + ":" + std::to_string(action.line) +
                                                    ": picture " + std::to_string(action.picture) +
                                                    " lies beyond the run's " +
                                                    std::to_string(pictures) + " pictures");
}

void RunScript(StandinHost& host, MainWindow& window, const std::vector<ScriptAction>& actions,
               const std::string& name, uint32_t pictures, const std::string& outFolder,
               uint32_t memoryEvery) {
  HostLog& log = host.hostLog();
  ScriptedDialogs dialogs(log);
  // Takes the pointer back from the window on every way out, exceptions included, because dialogs
  // lives only as long as this call. It is declared after dialogs and so is destroyed before it.
  struct Answering {
    MainWindow& window;
    ~Answering() { window.SetScriptedDialogs(nullptr); }
  } answering{window};
  window.SetScriptedDialogs(&dialogs);

  // The clock advances by the period of the format of each picture.
  uint32_t now = kClockStartMs;
  size_t next = 0;
  for (uint32_t picture = 0; picture < pictures; ++picture) {
    // Set before the messages are pumped, so that whatever they trigger already sees the time of
    // this picture.
    picture_clock::Set(now);
    log.SetPicture(picture);
    const std::string place = "picture " + std::to_string(picture);
    log.SetPlace(place);
    if (!window.PumpMessages())
      throw HostError(HostError::kRunFailed, "the main window was closed during the run");

    // The actions from first up to next belong to this picture; the loop after the processing goes
    // through them again for the snapshots.
    const size_t first = next;
    for (; next < actions.size() && actions[next].picture == picture; ++next) {
      // While an action runs, the log's place is its script line; afterwards it returns to the
      // picture.
      log.SetPlace(name + ":" + std::to_string(actions[next].line));
      CarryOut(host, window, dialogs, actions[next], name);
    }
    log.SetPlace(place);
    host.ProcessPicture();
    window.PumpMessages();
    // The format is read after the actions, so a format change counts from its own picture on.
    // Interlaced pictures add 1000 / 50 = 20 ms and progressive ones 40 ms; three interlaced
    // pictures take the clock from 100000 to 100060. Adding up, instead of multiplying by the
    // picture number, allows the period to change during the run.
    now += host.format().periodMs();

    for (size_t i = first; i < next; ++i) {
      const std::string file = actions[i].text + ".png";
      if (actions[i].kind == ScriptAction::kSnapshot) {
        host.shown().WritePng(outFolder + "\\" + file);
        log.Write("snapshot %s (%s)", file.c_str(),
                  host.showingOutput() ? "output picture" : "picture");
      } else if (actions[i].kind == ScriptAction::kScreenshot) {
        window.WriteScreenshot(outFolder + "\\" + file);
        log.Write("screenshot %s", file.c_str());
      }
    }
  }
  log.SetPicture(pictures);
  log.SetPlace("");
  // Only whether memoryEvery is zero matters here, not its size.
  if (memoryEvery > 0) host.LogMemory();
  log.Write("end: %u pictures, DoVideoProcessing %u times, %s", pictures,
            host.videoProcessingCalls(), log.ErrorCount().c_str());
}
