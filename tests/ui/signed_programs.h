#pragma once
// The programs the window and post-install tests place as the game's launcher or the
// accelerator, signed under a throwaway code-signing CA, made once per test process: making
// keys is slow. On Linux they are made while the test runs (tools/demo/signed_pe.py); on
// Windows they are made at build time from the start recorder (tests/ui/win/start_recorder.c)
// and the CA is put into the Root store of the test's system, which the Windows check asks.
#include <filesystem>

namespace ui_test {

struct SignedPrograms {
    std::filesystem::path signedProgram;    // signed under anchors
    std::filesystem::path unsignedProgram;  // the same kind of program without a signature
    std::filesystem::path anchors;          // PEM: the CA that signed signedProgram
    std::filesystem::path foreignAnchors;   // PEM: CAs that trust it nowhere
};

// Fails the calling test when the programs cannot be made.
const SignedPrograms& Signed();

}  // namespace ui_test
