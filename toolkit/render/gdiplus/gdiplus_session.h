#pragma once
// GDI+ must be started once per process before any of its calls. The session starts on first
// use and stays for the rest of the process: pictures and renderers may live until exit, and
// GDI+ must not be shut down under them.
#include <string>

namespace toolkit::win {

// True when GDI+ is running.
bool EnsureGdiplus();

// UTF-8 path to the wide form the W functions take.
std::wstring WidePath(const std::string& utf8);

}  // namespace toolkit::win
