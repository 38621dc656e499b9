#!/usr/bin/env python3
"""Makes the demo game's files: two plain folders ready for `kelvane-content-server publish`.

  make_content.py OUT SIGNING_DIR [--scale N]

OUT/24197/Steam/...       the game's client, with Steam/SteamSetup.exe
OUT/332904061/tarnic/...  the accelerator, with tarnic/tarnic.exe
Both programs are signed with SIGNING_DIR's signer (see signed_pe.py). The other files are
deterministic filler of assorted sizes, so every run publishes the same bytes. --scale
multiplies the filler sizes (default 1: about 24 MB in 300 files).
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import signed_pe  # noqa: E402

STEAM_FOLDERS = ["bin", "bin/cef", "resource", "resource/layout", "resource/images",
                 "package", "public", "friends", "clientui", "config", "logs", "music"]
TARNIC_FOLDERS = ["lib", "lang", "drivers", "assets", "assets/icons"]


def filler(rng: random.Random, size: int) -> bytes:
    # Mostly random (like compressed game data) so sizes on the wire are real.
    return rng.randbytes(size)


def sizes(rng: random.Random, count: int, scale: int):
    for i in range(count):
        roll = rng.random()
        if roll < 0.55:
            yield rng.randint(200, 16 * 1024)
        elif roll < 0.9:
            yield rng.randint(16 * 1024, 160 * 1024) * scale
        else:
            yield rng.randint(512 * 1024, 1536 * 1024) * scale


def write(path: str, data: bytes):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_tree(root: str, top: str, folders, count: int, rng: random.Random, scale: int):
    exts = [".dll", ".pak", ".dat", ".res", ".bin", ".txt", ".json"]
    for n, size in enumerate(sizes(rng, count, scale)):
        folder = rng.choice(folders)
        name = "%s_%03d%s" % (os.path.basename(folder), n, rng.choice(exts))
        write(os.path.join(root, top, folder, name), filler(rng, size))


def main(argv):
    args = argv[1:]
    scale = 1
    if "--scale" in args:
        i = args.index("--scale")
        scale = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    out, signing = args
    rng = random.Random(24197)
    steam = os.path.join(out, "24197")
    tarnic = os.path.join(out, "332904061")
    make_tree(steam, "Steam", STEAM_FOLDERS, 240, rng, scale)
    make_tree(tarnic, "tarnic", TARNIC_FOLDERS, 60, rng, scale)
    write(os.path.join(steam, "Steam", "说明.txt"),
          "Kelvane 演示内容：这些文件只用于演示安装过程。\n".encode())
    write(os.path.join(tarnic, "tarnic", "readme.txt"), b"Tarnic demo accelerator\n")
    signed_pe.make_program(os.path.join(steam, "Steam", "SteamSetup.exe"), "SteamSetup demo",
                           signing)
    signed_pe.make_program(os.path.join(tarnic, "tarnic", "tarnic.exe"), "tarnic demo", signing)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
