/* The demo's game launcher on Windows: writes "launched.txt" beside itself, holding the
 * folder it was started in and its command line, and ends. The end-to-end test and the demo
 * sign it with the demo's throw-away code-signing CA. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR args, int show) {
    (void)instance;
    (void)previous;
    (void)show;
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    while (n > 0 && path[n - 1] != L'\\') --n;
    if (n + 13 >= MAX_PATH) return 1;
    lstrcpyW(path + n, L"launched.txt");
    wchar_t cwd[MAX_PATH];
    DWORD c = GetCurrentDirectoryW(MAX_PATH, cwd);
    if (c == 0 || c >= MAX_PATH) return 1;
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    char line[3 * MAX_PATH * 2 + 4];
    int used = WideCharToMultiByte(CP_UTF8, 0, cwd, -1, line, sizeof line / 2, NULL, NULL);
    if (used <= 0) used = 1;
    line[used - 1] = '\n';
    int more = WideCharToMultiByte(CP_UTF8, 0, args ? args : L"", -1, line + used,
                                   (int)sizeof line - used - 1, NULL, NULL);
    if (more <= 0) more = 1;
    line[used + more - 1] = '\n';
    DWORD written = 0;
    WriteFile(file, line, (DWORD)(used + more), &written, NULL);
    CloseHandle(file);
    return 0;
}
