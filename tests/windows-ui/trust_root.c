/* kelvane-trust-root <pem-file>: adds every certificate of a PEM file to the Root store of the
 * Windows it runs on (a test's or the demo's Wine prefix), so that programs signed under a
 * throw-away CA pass the signature check. For tests and the demo only. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* <windows.h> before <wincrypt.h>, which needs its types. */
/* clang-format off */
#include <windows.h>
#include <wincrypt.h>
/* clang-format on */

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fputs("usage: kelvane-trust-root <pem-file>\n", stderr);
        return 2;
    }
    FILE* in = _wfopen(argv[1], L"rb");
    if (!in) return 1;
    static char text[1 << 20];
    size_t n = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    text[n] = 0;
    int added = 0;
    const char* begin = "-----BEGIN CERTIFICATE-----";
    const char* end = "-----END CERTIFICATE-----";
    for (char* at = strstr(text, begin); at; at = strstr(at, begin)) {
        char* stop = strstr(at, end);
        if (!stop) break;
        stop += strlen(end);
        DWORD size = 0;
        if (CryptStringToBinaryA(at, (DWORD)(stop - at), CRYPT_STRING_BASE64HEADER, NULL, &size,
                                 NULL, NULL)) {
            BYTE* der = malloc(size);
            if (der &&
                CryptStringToBinaryA(at, (DWORD)(stop - at), CRYPT_STRING_BASE64HEADER, der, &size,
                                     NULL, NULL) &&
                CertAddEncodedCertificateToSystemStoreW(L"Root", der, size))
                ++added;
            free(der);
        }
        at = stop;
    }
    return added > 0 ? 0 : 1;
}
