// A scripted run: a given number of pictures on the picture clock, with the
// script's actions before their pictures and its snapshots after them.
#pragma once

#include <string>
#include <vector>

#include "script.h"

class MainWindow;
class StandinHost;

// Checks the actions against the run before any picture (HostError).
void CheckScript(const std::vector<ScriptAction>& actions, uint32_t pictures,
                 const std::string& name);

// Runs the pictures (HostError), answering the dialogs that open; with
// `memoryEvery` the process memory is logged once more at the end.
void RunScript(StandinHost& host, MainWindow& window, const std::vector<ScriptAction>& actions,
               const std::string& name, uint32_t pictures, const std::string& outFolder,
               uint32_t memoryEvery);
