#pragma once
// What the window does with the install folder around the end of a download: the
// accelerator's desktop shortcut, starting a program the download brought, and removing
// what a stopped download left behind.
#include <string>

// The fixed layout of an install folder.
inline constexpr char16_t kGameFolderName[] = u"Steam";
inline constexpr char16_t kGameLauncherName[] = u"SteamSetup.exe";
inline constexpr char16_t kAcceleratorFolderName[] = u"tarnic";
inline constexpr char16_t kAcceleratorExeName[] = u"tarnic.exe";
inline constexpr char16_t kAcceleratorArguments[] = u"-e=7";

// folder + the system's separator + name.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

// Whether the paths this installer itself forms under installDir (the game's launcher, and the
// accelerator, which is also the shortcut's target) fit the system's path limits. A folder
// where they do not would take the download and then leave a launcher that cannot be started
// and a cut shortcut, so the install button refuses it.
bool InstallPathsFit(const std::u16string& installDir);

// Removes the desktop shortcut called shortcutName, then points a new one at the accelerator of
// installDir, started the way LaunchInstalledProgram starts it, when that would start it now
// (the program is there and its signature verifies). True when the shortcut was written.
// installDir is absolute: the shortcut is opened from wherever the desktop runs.
bool CreateAcceleratorShortcut(const std::u16string& installDir,
                               const std::u16string& shortcutName);

// Starts installDir/subfolder/program detached, in its subfolder, when it exists and its
// signature verifies. Programs the download brings are Windows programs, so where the system
// needs a runner for them (`wine`, from PATH) they run through it; without it nothing can
// start them. No shell is involved. True when a process was started; nothing is shown
// either way.
bool LaunchInstalledProgram(const std::u16string& installDir, const std::u16string& subfolder,
                            const std::u16string& program);

// Takes back what this install made in installDir (the folders the install press and the
// download made, the files that took names nothing held before): the files, then the folders
// deepest first, each only when empty. What was there before stays, a folder that held the
// user's own files, or a file under a listed name, included; so does a file made read-only
// since, with the folders above it. Nothing is shown.
void RemovePartialInstall(const std::u16string& installDir);

// Deletes folder and all it holds without following symbolic links out of it. Not for an
// install folder: that may hold what the user had.
void DeleteFolderTree(const std::u16string& folder);
