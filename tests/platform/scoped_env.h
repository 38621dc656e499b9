#pragma once
// Sets or unsets one environment variable for a test's scope, restoring it afterwards.
#include <cstdlib>
#include <optional>
#include <string>

#if defined(_WIN32)
// The kernel's own call, declared here so that tests need not include windows.h before the
// platform headers (whose names are its macros).
extern "C" __declspec(dllimport) int __stdcall SetEnvironmentVariableA(const char*, const char*);
#endif

namespace scoped_env_detail {
// On Windows both the C library's copy and the system's block change: _putenv_s keeps them in
// step but removes a variable set to "", which SetEnvironmentVariableA then sets empty.
inline void Set(const char* name, const char* value) {
#if defined(_WIN32)
    ::_putenv_s(name, value);
    if (*value == '\0') ::SetEnvironmentVariableA(name, "");
#else
    ::setenv(name, value, 1);
#endif
}
inline void Unset(const char* name) {
#if defined(_WIN32)
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}
}  // namespace scoped_env_detail

class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            scoped_env_detail::Set(name, value->c_str());
        } else {
            scoped_env_detail::Unset(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            scoped_env_detail::Set(name_.c_str(), old_->c_str());
        } else {
            scoped_env_detail::Unset(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};
