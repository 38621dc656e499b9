/* Stands in for the system's dism.exe in one system folder: appends which folder it was placed in
   (KELVANE_STANDIN_FOLDER, fixed when it is built) and its arguments as one line to the file that
   KELVANE_STANDIN_RECORD names, and ends. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* record = _wgetenv(L"KELVANE_STANDIN_RECORD");
    if (record == NULL) return 2;
    FILE* out = _wfopen(record, L"ab");
    if (out == NULL) return 3;
    fputs(KELVANE_STANDIN_FOLDER, out);
    for (int i = 1; i < argc; ++i) fprintf(out, " %ls", argv[i]);
    fputs("\n", out);
    fclose(out);
    return 0;
}
