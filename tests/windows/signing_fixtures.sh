#!/usr/bin/env bash
# signing_fixtures.sh <out-dir> <program.exe> [name prefix]: the program signatures the Windows
# tests judge, made with openssl and osslsigncode on the build machine. RSA keys: the system's
# certificate code verifies those everywhere. The prefix goes before each certificate's common
# name, so that two sets trusted in one test prefix never share an issuer's name.
#   root.pem        the throwaway root the tests trust (they import it into the Root store)
#   signed.exe      signed by a code-signing certificate under root
#   tampered.exe    signed.exe with one byte of its code changed
#   unsigned.exe    the program as it is
#   other-ca.exe    signed under another root that nobody trusts
#   self-signed.exe signed by a self-signed code-signing certificate
#   expired.exe     signed under root by a certificate that expired in 2021
#   server-only.exe signed under root by a certificate for TLS servers, not for code
set -euo pipefail
out="$1"
program="$2"
prefix="${3:-}"
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"
log=commands.log
run() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }; }

ca() {  # name
  run openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=$prefix$1" \
    -keyout "$1.key" -out "$1.pem" -addext 'basicConstraints=critical,CA:TRUE' \
    -addext 'keyUsage=critical,keyCertSign,cRLSign'
}
leaf() {  # name issuer usage [startdate enddate]
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' \
    "$3" >"$1.ext"
  run openssl req -newkey rsa:2048 -nodes -subj "/CN=$prefix$1" -keyout "$1.key" -out "$1.csr"
  if [ $# -ge 5 ]; then
    mkdir -p db/new
    [ -f db/index.txt ] || { : >db/index.txt; echo 1000 >db/serial; }
    printf '[ca]\ndefault_ca=lab\n[lab]\ndatabase=db/index.txt\nnew_certs_dir=db/new\nserial=db/serial\npolicy=any\ndefault_md=sha256\nunique_subject=no\n[any]\ncommonName=supplied\n' >db/ca.cnf
    run openssl ca -batch -notext -config db/ca.cnf -startdate "$4" -enddate "$5" \
      -cert "$2.pem" -keyfile "$2.key" -extfile "$1.ext" -in "$1.csr" -out "$1.pem"
  else
    run openssl x509 -req -days 30 -set_serial "$RANDOM$RANDOM" -in "$1.csr" -CA "$2.pem" \
      -CAkey "$2.key" -extfile "$1.ext" -out "$1.pem"
  fi
}
sign() {  # signer out [chain...]
  local signer="$1" target="$2"
  shift 2
  cat "$signer.pem" "$@" >"$signer.chain"
  run osslsigncode sign -h sha256 -certs "$signer.chain" -key "$signer.key" -in "$program" \
    -out "$target"
}

ca root
ca other
leaf signer root codeSigning
leaf stranger other codeSigning
leaf expired root codeSigning 20200101000000Z 20210101000000Z
leaf server root serverAuth
run openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=${prefix}alone" \
  -keyout alone.key -out alone.pem -addext 'basicConstraints=CA:FALSE' \
  -addext 'keyUsage=critical,digitalSignature' -addext 'extendedKeyUsage=codeSigning'

sign signer signed.exe root.pem
sign stranger other-ca.exe other.pem
sign alone self-signed.exe
sign expired expired.exe root.pem
sign server server-only.exe root.pem
cp "$program" unsigned.exe
cp signed.exe tampered.exe
# One byte inside the first section (the code), far from the headers and the signature.
offset=$((0x600))
byte="$(od -An -tu1 -j "$offset" -N1 tampered.exe | tr -d ' ')"
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of=tampered.exe bs=1 seek="$offset" conv=notrunc status=none

cd ..
rm -rf "$out"
mv "$out.tmp" "$out"
