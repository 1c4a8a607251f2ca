#pragma once
// One configuration program per user at a time: the first start holds a named mutex for its
// whole life; a second start only brings the first one's main window to the front and ends.
#include <string>
#include <vector>

// The window class of the main window, by which a second start finds the first.
inline constexpr char MainWindowClassName[] = "TKavroConfig";
inline constexpr char InstanceMutexName[] = "{F434A7E3-1BE6-4BBD-B1B0-5FDDC94833F6}";

// Whether another instance holds the mutex. A mutex made by the probe itself is closed again
// at once.
bool IsAlreadyRunning();
// Makes the mutex and keeps it until ReleaseInstanceMutex or the end of the process. Answers
// false, keeping nothing, when it existed already or cannot be opened (another instance holds
// it).
bool CreateInstanceMutex();
// The start of an instance: false when another one runs, also one started at the same moment
// that made the mutex between the probe and the creation.
bool ClaimInstance();
void ReleaseInstanceMutex();
bool InstanceMutexHeld();
// Brings the top-level window of the main window's class to the front (restored when it is
// minimized). Answers whether one was found.
bool ActivateOtherInstance();

// Whether any argument, in any letter case, is "-all".
bool HasAllSwitch(const std::vector<std::string>& args);
// The process's own arguments, without the program's name.
std::vector<std::string> ProgramArguments();
