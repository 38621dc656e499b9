// kelvane-test-verify-signature <program>: the signature check the installer makes before it
// starts a program, on one file, against the trusted roots of the Windows it runs on. Exit 0
// when the file passes, 1 when it does not, 2 on wrong use.
#include <string>

#include "platform/program_signature.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const std::wstring path = argv[1];
    return platform::VerifyProgramSignature(std::u16string(path.begin(), path.end())) ? 0 : 1;
}
