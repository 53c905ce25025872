// The live program's command line.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class SweepPlugin;

struct LiveOptions {
    enum class Action { run, help, version, midiMap };
    Action action = Action::run;
    std::string program; // empty: the program the state was left on; else a number or a name
    std::vector<std::pair<std::string, std::string>> settings; // parameter name, value
    bool connect = false; // to the system's capture and playback ports
    std::string clientName = "swirlgate";
    std::string statePath; // empty: the one in the user's configuration folder
    bool noGui = false;
    bool verbose = false;
};

// False with a one-line reason when the arguments are wrong.
bool parseLiveOptions(int argc, const char* const* argv, LiveOptions& options, std::string& error);

void printHelp(std::FILE* out);
void printVersion(std::FILE* out);

// Applies --program, then every --set, to the core, as the render tool applies them to a
// plug-in; false with a one-line reason, and nothing after the bad one applied.
bool applyProgramOptions(const LiveOptions& options, SweepPlugin& core, std::string& error);
