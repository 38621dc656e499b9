#pragma once
// Finding an installed program by name, as a shell would, without starting a shell.
#include <string>

namespace platform {

// Full path of the first executable file called name in the folders of PATH, or an empty
// string. Empty and relative entries of PATH (the working folder) are skipped: a program
// the user downloaded must never be picked up by accident.
std::string FindProgramOnPath(const std::string& name);

// The program through which this system starts Windows programs (looked up on PATH when one
// is to start), or empty where they start by themselves.
std::string WindowsProgramRunner();

}  // namespace platform
