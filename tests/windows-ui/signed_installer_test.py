#!/usr/bin/env python3
"""The signing step of the Windows build (scripts/sign-windows) on the built kelvane.exe.

A throwaway root issues a code-signing certificate and a time-stamping one; a local RFC 3161
authority on loopback answers with `openssl ts -reply`. The installer's own signature check,
as built for Windows, judges each result under Wine with the root in the prefix's Root store:
signed with the settings from the environment or from the build's CMake cache, with an
encrypted key, with a time stamp that the authority gave; tampered after signing; and left
unsigned without settings or refused with half of them.
"""
import argparse
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading


def run(*command, check=True, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{command} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


class Lab:
    """Certificates made with the openssl command in one folder."""

    def __init__(self, folder):
        self.folder = folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def ca(self, name):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-subj", f"/CN={name}", "-keyout", self.path(f"{name}.key"),
            "-out", self.path(f"{name}.pem"),
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def leaf(self, name, issuer, usage, serial):
        with open(self.path(f"{name}.ext"), "w") as ext:
            ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                      f"extendedKeyUsage={usage}\n")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}",
            "-keyout", self.path(f"{name}.key"), "-out", self.path(f"{name}.csr"))
        run("openssl", "x509", "-req", "-days", "30", "-set_serial", str(serial),
            "-in", self.path(f"{name}.csr"), "-CA", self.path(f"{issuer}.pem"),
            "-CAkey", self.path(f"{issuer}.key"), "-extfile", self.path(f"{name}.ext"),
            "-out", self.path(f"{name}.pem"))


class TimestampAuthority(http.server.ThreadingHTTPServer):
    """RFC 3161 over HTTP on loopback: each POSTed query is answered by `openssl ts -reply`."""

    def __init__(self, lab):
        self.lab = lab
        self.queries = 0
        self.lock = threading.Lock()
        with open(lab.path("tsa.cnf"), "w") as config:
            config.write(
                "[lab]\nserial = {}\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                "other_policies = 1.2.3.4.2\ndigests = sha1, sha256, sha384, sha512\n"
                "accuracy = secs:1\nordering = yes\ntsa_name = no\ness_cert_id_chain = no\n"
                "ess_cert_id_alg = sha256\n".format(lab.path("tsa.serial")))
        with open(lab.path("tsa.serial"), "w") as serial:
            serial.write("01\n")
        super().__init__(("127.0.0.1", 0), TimestampHandler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/"

    def close(self):
        self.shutdown()
        self.server_close()


class TimestampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        lab = self.server.lab
        length = int(self.headers.get("Content-Length", "0"))
        if length <= 0 or length > 1 << 16:
            self.send_error(400)
            return
        body = self.rfile.read(length)
        with self.server.lock:
            self.server.queries += 1
            query, reply = lab.path("query.tsq"), lab.path("reply.tsr")
            with open(query, "wb") as f:
                f.write(body)
            result = run("openssl", "ts", "-reply", "-config", lab.path("tsa.cnf"),
                         "-section", "lab", "-queryfile", query, "-signer", lab.path("tsa.pem"),
                         "-inkey", lab.path("tsa.key"), "-chain", lab.path("root.pem"),
                         "-out", reply, check=False)
            if result.returncode != 0:
                self.send_error(500)
                return
            with open(reply, "rb") as f:
                answer = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    parser = argparse.ArgumentParser()
    for name in ("wine-env", "build-dir", "sign", "program", "trust-root", "verify"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()

    failures = []

    def expect(condition, what, detail=""):
        print(("ok   " if condition else "FAIL ") + what)
        if not condition:
            if detail:
                print(detail)
            failures.append(what)

    def wine(*command):
        return run(args.wine_env, args.build_dir, "wine", *command, check=False).returncode

    work = tempfile.mkdtemp(prefix="kelvane-signing-")
    authority = None
    try:
        lab = Lab(work)
        lab.ca("root")
        lab.leaf("signer", "root", "codeSigning", 1001)
        lab.leaf("tsa", "root", "critical,timeStamping", 1002)
        with open(lab.path("signer-chain.pem"), "w") as chain:
            for name in ("signer.pem", "root.pem"):
                with open(lab.path(name)) as part:
                    chain.write(part.read())
        # The same key under a password, given to the step in a file.
        with open(lab.path("password"), "w") as f:
            f.write("kelvane-throwaway\n")
        run("openssl", "pkey", "-in", lab.path("signer.key"), "-aes256",
            "-passout", "file:" + lab.path("password"), "-out", lab.path("signer-locked.key"))
        authority = TimestampAuthority(lab)
        expect(wine(args.trust_root, lab.path("root.pem")) == 0, "the root is trusted in the prefix")

        clean = {k: v for k, v in os.environ.items() if not k.startswith("KELVANE_CODESIGN_")}
        empty_build = os.path.join(work, "no-cache")
        os.makedirs(empty_build)

        def sign(name, settings, build=empty_build):
            program = os.path.join(work, name)
            shutil.copyfile(args.program, program)
            before = digest(program)
            result = run(args.sign, program, build, check=False, env={**clean, **settings})
            return program, before, result

        # Without settings the program stays as it was built, and unsigned it does not pass.
        program, before, result = sign("unset.exe", {})
        expect(result.returncode == 0 and digest(program) == before, "no settings: left unsigned")
        expect(wine(args.verify, program) == 1, "the unsigned program fails the check")

        # Half of the settings is an error, and leaves the program alone.
        program, before, result = sign("half.exe", {"KELVANE_CODESIGN_CERT": lab.path("signer-chain.pem")})
        expect(result.returncode != 0 and digest(program) == before, "a certificate without a key is refused")

        settings = {"KELVANE_CODESIGN_CERT": lab.path("signer-chain.pem"),
                    "KELVANE_CODESIGN_KEY": lab.path("signer.key")}
        program, before, result = sign("signed.exe", settings)
        expect(result.returncode == 0 and digest(program) != before, "signed with the settings")
        expect(lab.path("signer.key") not in result.stdout + result.stderr, "the key's path is not printed")
        expect(wine(args.verify, program) == 0, "the signed program passes the installer's check")
        shown = run("osslsigncode", "verify", "-in", program, "-CAfile", lab.path("root.pem"), check=False)
        expect("Message digest algorithm  : SHA256" in shown.stdout, "the signature's digest is SHA-256",
               shown.stdout)
        expect("Timestamp time" not in shown.stdout, "no time stamp without a URL", shown.stdout)
        expect(authority.queries == 0, "no time stamp asked for without a URL")

        # One byte of the code changed after signing: the check refuses it.
        tampered = os.path.join(work, "tampered.exe")
        shutil.copyfile(program, tampered)
        with open(tampered, "r+b") as f:
            f.seek(0x600)
            byte = f.read(1)
            f.seek(0x600)
            f.write(bytes([(byte[0] + 1) % 256]))
        expect(wine(args.verify, tampered) == 1, "a program changed after signing fails the check")

        # With a time-stamp URL the authority is asked once and its stamp is in the signature.
        program, before, result = sign("stamped.exe", {**settings,
                                                       "KELVANE_CODESIGN_TIMESTAMP_URL": authority.url})
        expect(result.returncode == 0, "signed with a time stamp", result.stdout + result.stderr)
        expect(authority.queries == 1, f"the authority was asked once ({authority.queries})")
        shown = run("osslsigncode", "verify", "-in", program, "-CAfile", lab.path("root.pem"),
                    "-TSA-CAfile", lab.path("root.pem"), check=False)
        expect(shown.returncode == 0 and "Timestamp time" in shown.stdout and
               "Timestamp Server Signature verification: ok" in shown.stdout,
               "osslsigncode finds the authority's RFC 3161 time stamp, and it verifies",
               shown.stdout + shown.stderr)
        expect(wine(args.verify, program) == 0, "the time-stamped program passes the installer's check")

        # The settings as cache variables of the build folder, with an encrypted key.
        cached_build = os.path.join(work, "cached")
        os.makedirs(cached_build)
        with open(os.path.join(cached_build, "CMakeCache.txt"), "w") as cache:
            cache.write(f"KELVANE_CODESIGN_CERT:FILEPATH={lab.path('signer-chain.pem')}\n"
                        f"KELVANE_CODESIGN_KEY:FILEPATH={lab.path('signer-locked.key')}\n"
                        f"KELVANE_CODESIGN_KEY_PASSWORD_FILE:FILEPATH={lab.path('password')}\n")
        program, before, result = sign("cached.exe", {}, cached_build)
        expect(result.returncode == 0 and digest(program) != before,
               "signed with the build's cached settings and a locked key", result.stdout + result.stderr)
        expect("kelvane-throwaway" not in result.stdout + result.stderr, "the password is not printed")
        expect(wine(args.verify, program) == 0, "that program passes the installer's check")
        # A wrong password fails the step and leaves the program alone.
        with open(lab.path("wrong"), "w") as f:
            f.write("not-it\n")
        program, before, result = sign("wrong.exe", {**settings,
                                                     "KELVANE_CODESIGN_KEY": lab.path("signer-locked.key"),
                                                     "KELVANE_CODESIGN_KEY_PASSWORD_FILE": lab.path("wrong")})
        expect(result.returncode != 0 and digest(program) == before, "a wrong password fails the step")
    finally:
        if authority:
            authority.close()
        shutil.rmtree(work, ignore_errors=True)

    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
