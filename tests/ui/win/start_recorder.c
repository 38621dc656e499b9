/* The program the window and post-install tests place as the game's launcher or the accelerator
 * on Windows, signed at build time: writes the folder it was started in, its own path and its
 * arguments (UTF-8, one a line) to the file KELVANE_TEST_START_LOG names, and ends. The lines go
 * to a temporary file first and are renamed into place, so a poller never sees half of them. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

static int put(FILE* out, const wchar_t* text) {
    char line[4 * 1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof line, NULL, NULL);
    return n > 0 && fprintf(out, "%s\n", line) > 0;
}

int wmain(int argc, wchar_t** argv) {
    wchar_t log[1024];
    const DWORD length = GetEnvironmentVariableW(L"KELVANE_TEST_START_LOG", log, 1000);
    if (length == 0 || length >= 1000) return 1;
    wchar_t temp[1024];
    swprintf(temp, 1024, L"%ls.tmp", log);
    wchar_t folder[1024];
    wchar_t self[1024];
    const DWORD f = GetCurrentDirectoryW(1024, folder);
    const DWORD s = GetModuleFileNameW(NULL, self, 1024);
    if (f == 0 || f >= 1024 || s == 0 || s >= 1024) return 1;
    /* A process's working folder cannot be removed while it runs: leaving it at once lets the
     * test's folder go as soon as the lines are read, even before this process has ended. */
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n > 0 && n < MAX_PATH) SetCurrentDirectoryW(system);
    FILE* out = _wfopen(temp, L"wb");
    if (out == NULL) return 1;
    int ok = put(out, folder) && put(out, self);
    for (int i = 1; ok && i < argc; ++i) ok = put(out, argv[i]);
    if (fclose(out) != 0 || !ok) return 1;
    return MoveFileExW(temp, log, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
