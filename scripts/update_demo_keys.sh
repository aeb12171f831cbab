#!/usr/bin/env bash
# Makes what a self-update demonstration needs in DIR, once (a second call
# finds it there and does nothing): a minisign key (release.pub, release.key),
# a certificate authority (ca.pem) and the update server's certificate for
# 127.0.0.1 (server.pem, server.key), and a signed stand-in installer
# (site/tolvek-setup.exe and its .minisig). Used by scripts/update_demo.sh
# and by the end-to-end tests' configure step.
#
#   bash scripts/update_demo_keys.sh DIR
set -euo pipefail
demo=${1:?usage: $0 DIR}
site="$demo/site"
[ -f "$site/tolvek-setup.exe.minisig" ] && exit 0

# What an earlier, broken call left is made anew; the rest of DIR is kept.
rm -f "$demo"/release.{pub,key} "$demo"/ca.{pem,key,srl} "$demo"/server.{pem,key,csr,ext} "$site/tolvek-setup.exe"
mkdir -p "$site"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
minisign -G -W -p "$demo/release.pub" -s "$demo/release.key" >/dev/null
openssl req -x509 "${ec[@]}" -keyout "$demo/ca.key" -out "$demo/ca.pem" -days 3650 \
  -subj "/CN=Tolvek update demo CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req "${ec[@]}" -keyout "$demo/server.key" -out "$demo/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$demo/server.ext"
openssl x509 -req -in "$demo/server.csr" -CA "$demo/ca.pem" -CAkey "$demo/ca.key" -CAcreateserial \
  -out "$demo/server.pem" -days 3650 -extfile "$demo/server.ext" 2>/dev/null

# A stand-in installer: "MZ" makes it an executable; 300 kB of text after it.
{ printf 'MZ'; head -c 300000 /dev/zero | tr '\0' 'x'; } >"$site/tolvek-setup.exe"
# Signed last: its signature is what tells a later call that all is there.
minisign -S -s "$demo/release.key" -m "$site/tolvek-setup.exe" -t "Tolvek 9.9.9 update demo" >/dev/null
