#!/usr/bin/env python3
"""kelvane-fetch.exe under Wine against the Linux content server and collector.

Downloads a game whose files have Chinese names over HTTP and over HTTPS (the CA through
KELVANE_CA_BUNDLE) into a folder with a Chinese name, checks every byte, that the report lines
are UTF-8, and that the Windows reporter's datagrams reach the Linux collector's socket; and a
download that cannot succeed, which must end with the engine's reason on standard error.

Over HTTPS without that setting the trust anchors are the prefix's Root store alone: a CA only
at OpenSSL's compiled-in places or named by SSL_CERT_FILE / SSL_CERT_DIR is refused, another
CA in the Root store is refused, the server's CA in the Root store is trusted.

With --bench N it instead times N downloads of the same content by kelvane-fetch.exe under Wine
(its report into a file and into NUL), by the Linux kelvane-fetch and, with --floor-exe, by the
bare libcurl floor under Wine (its standard output into a file and into NUL, each set against
kelvane-fetch.exe's same output), taking turns (each sample starting with the next way, the file
system written back before each run), and prints the medians and the per-sample ratios (median,
range, and where the median lies with 95 % confidence) of the wall time, and of the CPU time of
the way's processes and of the Wine server, which other load on the machine moves less.
"""
import argparse
import hashlib
import json
import math
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

GAME_ID = 7101
FILES = {
    "数据/第一关 地图.pak": 3 * 1024 * 1024 + 17,
    "数据/角色/主角.bin": 200 * 1024,
    "说明 文档.txt": 1234,
    "空文件.dat": 0,
}


def pattern(size, seed):
    block = hashlib.sha256(seed.encode()).digest() * 2048
    out = bytearray()
    while len(out) < size:
        out += block
    return bytes(out[:size])


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def make_certificates(folder):
    ext = folder / "server.ext"
    ext.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3",
         "-keyout", str(folder / "ca.key"), "-out", str(folder / "ca.pem"),
         "-subj", "/CN=Kelvane Wine Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", str(folder / "server.key"),
         "-out", str(folder / "server.csr"), "-subj", "/CN=127.0.0.1"], **quiet)
    run(["openssl", "x509", "-req", "-in", str(folder / "server.csr"),
         "-CA", str(folder / "ca.pem"), "-CAkey", str(folder / "ca.key"), "-CAcreateserial",
         "-out", str(folder / "server.pem"), "-days", "3", "-extfile", str(ext)], **quiet)


class Server:
    def __init__(self, exe, content, scratch, https, key):
        self.url_file = scratch / ("url-https" if https else "url-http")
        args = [exe, "serve", "--root", str(content), "--port", "0", "--watch-stdin",
                "--url-file", str(self.url_file)]
        if https:
            args += ["--cert", str(scratch / "server.pem"), "--key", str(scratch / "server.key")]
        env = dict(os.environ, KELVANE_SIGNING_KEY=key)
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        env=env)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.url_file.exists() and self.url_file.read_text().strip():
                self.url = self.url_file.read_text().strip()
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("content server did not start")

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def make_other_ca(folder):
    # The same name as the server's CA under another key: found by name, refused by signature.
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3",
         "-keyout", str(folder / "other-ca.key"), "-out", str(folder / "other-ca.pem"),
         "-subj", "/CN=Kelvane Wine Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Characters no Windows file name may hold: a default path with one of them can never exist.
UNNAMEABLE = set('<>"|?*')


def compiled_in_cert_paths(exe):
    """The certificate file and folder paths OpenSSL's build left in the program."""
    data = Path(exe).read_bytes()
    found = set()
    for suffix in (b"/cert.pem\0", b"/certs\0"):
        at = data.find(suffix)
        while at != -1:
            start = at
            while start > 0 and 0x20 <= data[start - 1] < 0x7f:
                start -= 1
            found.add(data[start:at + len(suffix) - 1].decode())
            at = data.find(suffix, at + 1)
    return found


def trust_failures(args, env, scratch):
    """HTTPS with no CA setting: only the prefix's Root store decides."""
    failures = []
    make_other_ca(scratch)
    ca = scratch / "ca.pem"
    paths = compiled_in_cert_paths(args.fetch_exe)
    if not any(p.endswith("/cert.pem") for p in paths):
        failures.append("trust: no OpenSSL default certificate path found in the program")
    for path in paths:
        if not UNNAMEABLE & set(path):
            failures.append(f"trust: OpenSSL's default {path} is a path a user could create")
    # Run from a folder on C:, which Windows reads a path beginning with "/" against: the
    # certificate places of the dependency prefix (where earlier builds pointed OpenSSL) are
    # planted there, and named through OpenSSL's variables as well.
    prefix = subprocess.run([args.wine_env, args.build_dir, "sh", "-c", 'echo "$WINEPREFIX"'],
                            check=True, capture_output=True, text=True).stdout.strip()
    drive_c = Path(prefix) / "drive_c"
    cwd = drive_c / f"kelvane-trust-{os.getpid()}"
    planted = []
    for place in [p for p in paths if not UNNAMEABLE & set(p)] + \
            ([args.deps_prefix + "/ssl/cert.pem"] if args.deps_prefix else []):
        planted.append(drive_c / place.lstrip("/"))
    hashed = cwd / "hashed"
    hashed.mkdir(parents=True)
    subject_hash = subprocess.run(["openssl", "x509", "-noout", "-subject_hash", "-in", str(ca)],
                                  check=True, capture_output=True, text=True).stdout.strip()
    shutil.copy(ca, hashed / f"{subject_hash}.0")
    if args.deps_prefix:
        planted_dir = drive_c / (args.deps_prefix.lstrip("/") + "/ssl/certs")
        planted_dir.mkdir(parents=True, exist_ok=True)
        shutil.copy(ca, planted_dir / f"{subject_hash}.0")
    for place in planted:
        if place.name.endswith(".pem"):
            place.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(ca, place)
    tool = [args.wine_env, args.build_dir, "wine", args.root_store_tool]
    try:
        cases = [
            ("a CA at OpenSSL's places and in its variables", None, False),
            ("another CA of the same name in the Root store", scratch / "other-ca.pem", False),
            ("the server's CA in the Root store", ca, True),
        ]
        for name, root, trusted in cases:
            if root is not None:
                run(tool + ["add", windows_path(root)])
            case_env = dict(env, SSL_CERT_FILE=windows_path(ca),
                            SSL_CERT_DIR=windows_path(hashed))
            # One request through the engine's client in a fresh process (which reads the Root
            # store anew); a refused one ends at once, where kelvane-fetch would retry for
            # half a minute before it reports Failed.
            probe = subprocess.run([args.wine_env, args.build_dir, "wine", args.probe_exe, "0",
                                    env["KELVANE_TIME_URL"]], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=case_env, cwd=cwd,
                                   timeout=120).returncode
            if probe != (0 if trusted else 3):
                failures.append(f"trust: {name}: the request "
                                f"{'failed' if trusted else 'was trusted'} (exit {probe})")
            if not trusted:
                continue
            target = scratch / "trust-download"
            output = scratch / "fetch-trust.txt"
            with open(output, "wb") as out:
                code = subprocess.run([args.wine_env, args.build_dir, "wine", args.fetch_exe,
                                       str(GAME_ID), windows_path(target)], stdout=out,
                                      stderr=subprocess.STDOUT, env=case_env, cwd=cwd,
                                      timeout=300).returncode
            failures += check_download(target, output, code, "trust: " + name)
    finally:
        for root in (scratch / "other-ca.pem", ca):
            subprocess.run(tool + ["remove", windows_path(root)])
        shutil.rmtree(cwd, ignore_errors=True)
        if args.deps_prefix:
            shutil.rmtree(drive_c / args.deps_prefix.lstrip("/").split("/")[0],
                          ignore_errors=True)
    return failures


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def fetch_env(server, key, https, ca, collector_host):
    env = dict(os.environ, KELVANE_CONTENT_URL=server.url,
               KELVANE_TIME_URL=server.url + "/api/time", KELVANE_SIGNING_KEY=key,
               KELVANE_COLLECTOR_HOST=collector_host)
    env.pop("KELVANE_CA_BUNDLE", None)
    return env, ca


def run_windows_fetch(args, env, ca, target, output):
    if ca:
        env = dict(env, KELVANE_CA_BUNDLE=windows_path(ca))
    # Output into a file, never a pipe: Wine's own helper processes keep pipes open.
    with open(output, "wb") as out:
        return subprocess.run([args.wine_env, args.build_dir, "wine", args.fetch_exe,
                               str(GAME_ID), windows_path(target)],
                              stdout=out, stderr=subprocess.STDOUT, env=env,
                              timeout=300).returncode


def run_linux_fetch(args, env, ca, target, output):
    if ca:
        env = dict(env, KELVANE_CA_BUNDLE=str(ca))
    with open(output, "wb") as out:
        return subprocess.run([args.linux_fetch, str(GAME_ID), str(target)], stdout=out,
                              stderr=subprocess.STDOUT, env=env, timeout=300).returncode


def check_failure_reason(args, env, scratch):
    """A download that cannot succeed ends with the engine's reason on standard error: here a
    folder stands where the list puts a file, so every attempt fails on that file."""
    target = scratch / "失败 目录"
    first = next(iter(FILES))
    (target / first / "inner").mkdir(parents=True)
    output, errors = scratch / "fetch-failing.txt", scratch / "fetch-failing-errors.txt"
    with open(output, "wb") as out, open(errors, "wb") as err:
        code = subprocess.run([args.wine_env, args.build_dir, "wine", args.fetch_exe,
                               str(GAME_ID), windows_path(target)],
                              stdout=out, stderr=err, env=env, timeout=300).returncode
    failures = []
    if code != 1:
        failures.append(f"failing download: exit code {code}")
    if "status Failed" not in output.read_bytes().decode("utf-8", errors="replace"):
        failures.append("failing download: no 'status Failed' line")
    reasons = [line for line in errors.read_bytes().decode("utf-8", errors="replace").splitlines()
               if line.startswith("kelvane-fetch: ")]
    expected = f"kelvane-fetch: 下载游戏[{GAME_ID}]失败, 下载文件失败："
    if len(reasons) != 1 or not reasons[0].startswith(expected):
        failures.append(f"failing download: standard error holds {reasons!r}, not one line "
                        f"starting with {expected!r}")
    return failures


def check_download(target, output, code, label):
    failures = []
    if code != 0:
        failures.append(f"{label}: exit code {code}")
    text = output.read_bytes()
    try:
        lines = text.decode("utf-8", errors="strict").splitlines()
    except UnicodeDecodeError as error:
        failures.append(f"{label}: report is not UTF-8: {error}")
        lines = []
    if not any(line.startswith("status Finished") for line in lines):
        failures.append(f"{label}: no 'status Finished' line in:\n" + text.decode(errors="replace"))
    for name, size in FILES.items():
        path = target / name
        if not path.is_file():
            failures.append(f"{label}: {name} missing")
        elif path.read_bytes() != pattern(size, name):
            failures.append(f"{label}: {name} differs")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-env", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--fetch-exe", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--collector", required=True)
    parser.add_argument("--linux-fetch")
    parser.add_argument("--floor-exe", help="for --bench: the bare libcurl floor built for Windows")
    parser.add_argument("--root-store-tool",
                        help="win_root_store.exe: runs the Root store cases over HTTPS")
    parser.add_argument("--probe-exe",
                        help="network_service_exit_child.exe: one request through the "
                        "engine's client, exit 0 when it brought a body and 3 when not")
    parser.add_argument("--deps-prefix",
                        help="the dependency prefix, under which earlier builds put OpenSSL's "
                        "certificate places")
    parser.add_argument("--bench", type=int, default=0)
    parser.add_argument("--bench-files", type=int, default=0,
                        help="for --bench: this many 64 KiB files instead of the test set")
    parser.add_argument("--bench-proto", choices=("http", "https", "both"), default="both",
                        help="for --bench: time over this protocol only")
    args = parser.parse_args()

    scratch = Path(tempfile.mkdtemp(prefix="kelvane-wine-fetch-", dir=args.build_dir))
    try:
        source = scratch / "source"
        if args.bench:
            # Plain names: the bare libcurl floor neither escapes URLs nor writes wide names.
            sizes = [64 * 1024] * args.bench_files if args.bench_files else list(FILES.values())
            FILES.clear()
            for i, size in enumerate(sizes):
                FILES[f"data/f{i}.bin"] = size
        for name, size in FILES.items():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_bytes(pattern(size, name))
        content = scratch / "content"
        content.mkdir()
        args.content = str(content)
        run([args.server, "publish", "--root", str(content), "--id", str(GAME_ID),
             "--version", "1.0", "--from", str(source)], stdout=subprocess.DEVNULL)
        make_certificates(scratch)
        key = "wine-test-key-" + str(os.getpid())
        # The reporter's port is fixed; an address of its own on loopback keeps this collector
        # apart from any other on the machine, other runs of this test included.
        rng = random.SystemRandom()
        collector_host = f"127.{rng.randint(1, 254)}.{rng.randint(1, 254)}.{rng.randint(1, 254)}"
        records = scratch / "records.jsonl"
        collector = subprocess.Popen([args.collector, "--host", collector_host, "--out",
                                      str(records)], stdout=subprocess.DEVNULL)
        failures = []
        try:
            for https in (False, True):
                label = "https" if https else "http"
                if args.bench and args.bench_proto not in ("both", label):
                    continue
                server = Server(args.server, content, scratch, https, key)
                try:
                    env, ca = fetch_env(server, key, https, scratch / "ca.pem" if https else None,
                                        collector_host)
                    if args.bench:
                        report_bench(args, env, ca, scratch, label)
                        continue
                    target = scratch / f"安装 目录 {label}"
                    output = scratch / f"fetch-{label}.txt"
                    code = run_windows_fetch(args, env, ca, target, output)
                    failures += check_download(target, output, code, label)
                    if not https:
                        failures += check_failure_reason(args, env, scratch)
                    if https and args.root_store_tool and args.probe_exe:
                        failures += trust_failures(args, env, scratch)
                finally:
                    server.stop()
            if not args.bench:
                deadline = time.time() + 10
                while time.time() < deadline and not (records.exists() and records.read_text()):
                    time.sleep(0.1)
                lines = records.read_text().splitlines() if records.exists() else []
                if not lines:
                    failures.append("the collector received no datagram from the Windows reporter")
                for line in lines:
                    json.loads(line)
        finally:
            collector.terminate()
            collector.wait()
        for failure in failures:
            print("FAIL:", failure)
        if not failures and not args.bench:
            print(f"ok: HTTP and HTTPS downloads under Wine, {len(lines)} telemetry records")
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def floor_command(args, env, ca, target):
    server = env["KELVANE_CONTENT_URL"]
    listing = windows_path(Path(args.content) / str(GAME_ID) / "1.0.json")
    command = [args.wine_env, args.build_dir, "wine", args.floor_exe, server,
               env["KELVANE_TIME_URL"], str(GAME_ID), "1.0", listing, windows_path(target)]
    if ca:
        command.append(windows_path(ca))
    return command


def run_windows_floor(args, env, ca, target, output):
    with open(output, "wb") as out:
        return subprocess.run(floor_command(args, env, ca, target), stdout=out,
                              stderr=subprocess.STDOUT, env=env, timeout=300).returncode


def run_windows_floor_to_nul(args, env, ca, target, output):
    # The floor writes nothing; it is still started with each output kelvane-fetch.exe is timed
    # with, so that whatever Wine does otherwise for a character device counts on both sides.
    return subprocess.run(floor_command(args, env, ca, target), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=env, timeout=300).returncode


def run_windows_fetch_to_nul(args, env, ca, target, output):
    # Standard output on a character device, as on a console or NUL: the stream the C library
    # leaves unbuffered.
    if ca:
        env = dict(env, KELVANE_CA_BUNDLE=windows_path(ca))
    return subprocess.run([args.wine_env, args.build_dir, "wine", args.fetch_exe, str(GAME_ID),
                           windows_path(target)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=env, timeout=300).returncode


def wineserver_cpu_seconds():
    """User and system time of every running Wine server so far: a Windows program's calls are
    served there, so its CPU time belongs to the run that made them."""
    total = 0
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if (entry / "comm").read_text().strip() != "wineserver":
                continue
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total / os.sysconf("SC_CLK_TCK")


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def report_bench(args, env, ca, scratch, label):
    ways = [("windows", run_windows_fetch), ("windows-nul", run_windows_fetch_to_nul),
            ("linux", run_linux_fetch)]
    if args.floor_exe:
        ways += [("floor", run_windows_floor), ("floor-nul", run_windows_floor_to_nul)]
    times = {way: [] for way, _ in ways}
    cpu = {way: [] for way, _ in ways}
    for i in range(args.bench):
        for turn in range(len(ways)):
            way, runner = ways[(turn + i) % len(ways)]
            target = scratch / f"bench-{way}-{i}"
            os.sync()
            cpu_start = children_cpu_seconds() + wineserver_cpu_seconds()
            start = time.monotonic()
            code = runner(args, env, ca, target, scratch / f"bench-{way}.txt")
            times[way].append(time.monotonic() - start)
            cpu[way].append(children_cpu_seconds() + wineserver_cpu_seconds() - cpu_start)
            if code != 0:
                print(f"{label} {way}: exit {code}")
            shutil.rmtree(target, ignore_errors=True)

    def paired(way, base, samples=times):
        ratios = sorted(a / b for a, b in zip(samples[way], samples[base]))
        # Where the median lies with 95 % confidence: the sign test's ranks n/2 -+ 1.96
        # sqrt(n)/2 (one-based), which assume nothing of the ratios' long-tailed spread.
        n, half = len(ratios), 1.96 * math.sqrt(len(ratios)) / 2
        low = ratios[max(1, math.floor(n / 2 - half)) - 1]
        high = ratios[min(n, math.ceil(n / 2 + 1 + half)) - 1]
        return (f"{statistics.median(ratios):.2f} (range {ratios[0]:.2f}-{ratios[-1]:.2f}, "
                f"median within {low:.2f}-{high:.2f})")

    win = statistics.median(times["windows"])
    nul = statistics.median(times["windows-nul"])
    lin = statistics.median(times["linux"])
    total = sum(FILES.values()) / (1 << 20)
    line = (f"{label}: {len(FILES)} files, {total:.1f} MiB, {args.bench} paired samples: "
            f"kelvane-fetch.exe under Wine >file {win:.3f} s, >NUL {nul:.3f} s; Linux "
            f"kelvane-fetch {lin:.3f} s, ratio {paired('windows', 'linux')}")
    if args.floor_exe:
        floor = statistics.median(times["floor"])
        floor_nul = statistics.median(times["floor-nul"])
        line += (f"; libcurl floor under Wine >file {floor:.3f} s, >NUL {floor_nul:.3f} s, "
                 f"fetch.exe/floor >file {paired('windows', 'floor')}, >NUL "
                 f"{paired('windows-nul', 'floor-nul')}")
        line += (f"; CPU s (with the Wine server's) >file "
                 f"{statistics.median(cpu['windows']):.3f}, >NUL "
                 f"{statistics.median(cpu['windows-nul']):.3f}, floor >file "
                 f"{statistics.median(cpu['floor']):.3f}, >NUL "
                 f"{statistics.median(cpu['floor-nul']):.3f}, fetch.exe/floor >file "
                 f"{paired('windows', 'floor', cpu)}, >NUL "
                 f"{paired('windows-nul', 'floor-nul', cpu)}")
    print(line)


if __name__ == "__main__":
    sys.exit(main())
