#!/usr/bin/env python3
"""Small Windows programs signed under a throw-away code-signing CA.

  signed_pe.py ca DIR            make DIR/ca.pem (the trust anchor) and DIR/signer.{pem,key}
  signed_pe.py program OUT TAG [--sign DIR]
                                 write a minimal PE32 program that carries TAG in its data,
                                 signed with DIR's signer when --sign is given
"""
import os
import struct
import subprocess
import sys
import tempfile


def minimal_pe(tag: bytes) -> bytes:
    """A valid PE32 GUI program whose entry point returns 0 at once."""
    file_align, section_align = 0x200, 0x1000
    code = b"\xb8\x00\x00\x00\x00\xc3"  # mov eax, 0; ret
    body = code + b"\x00" * 10 + tag
    raw_size = (len(body) + file_align - 1) // file_align * file_align
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    coff = struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 0xE0, 0x0102)
    optional = struct.pack(
        "<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII",
        0x10B, 14, 0,                      # magic, linker version
        raw_size, 0, 0,                    # code, initialised, uninitialised sizes
        section_align, section_align, 2 * section_align,  # entry, code base, data base
        0x400000, section_align, file_align,
        6, 0, 0, 0, 6, 0,                  # OS, image and subsystem versions
        0,                                 # Win32VersionValue
        2 * section_align, file_align,     # image size, header size
        0, 2, 0,                           # checksum, GUI subsystem, DLL characteristics
        0x100000, 0x1000, 0x100000, 0x1000,
        0, 16)
    optional += b"\x00" * (16 * 8)
    section = struct.pack("<8sIIIIIIHHI", b".text", len(body), section_align, raw_size,
                          file_align, 0, 0, 0, 0, 0x60000020)
    headers = bytes(dos) + b"PE\x00\x00" + coff + optional + section
    headers += b"\x00" * (file_align - len(headers))
    return headers + body + b"\x00" * (raw_size - len(body))


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(folder: str):
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
        "-subj", "/CN=Kelvane Demo Code Signing CA", "-keyout", p("ca.key"), "-out", p("ca.pem"),
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Kelvane Demo Publisher",
        "-keyout", p("signer.key"), "-out", p("signer.csr"))
    with open(p("signer.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=codeSigning\n")
    run("openssl", "x509", "-req", "-in", p("signer.csr"), "-CA", p("ca.pem"), "-CAkey",
        p("ca.key"), "-CAcreateserial", "-days", "30", "-extfile", p("signer.ext"),
        "-out", p("signer.pem"))


def make_program(out: str, tag: str, sign_dir: str = ""):
    image = minimal_pe(tag.encode())
    if not sign_dir:
        with open(out, "wb") as f:
            f.write(image)
        return
    with tempfile.TemporaryDirectory() as tmp:
        unsigned = os.path.join(tmp, "unsigned.exe")
        with open(unsigned, "wb") as f:
            f.write(image)
        if os.path.exists(out):
            os.remove(out)
        run("osslsigncode", "sign", "-certs", os.path.join(sign_dir, "signer.pem"),
            "-key", os.path.join(sign_dir, "signer.key"), "-h", "sha256",
            "-in", unsigned, "-out", out)


def main(argv):
    if len(argv) == 3 and argv[1] == "ca":
        make_ca(argv[2])
    elif len(argv) == 4 and argv[1] == "program":
        make_program(argv[2], argv[3])
    elif len(argv) == 6 and argv[1] == "program" and argv[4] == "--sign":
        make_program(argv[2], argv[3], argv[5])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
