#!/usr/bin/env bash
# Makes the Ed25519 key pair that signs installers, and signs installers with it.
#
#   tools/sign_installer.sh keygen DIR        writes DIR/signing.key (private, 0600) and
#                                             DIR/signing.pub.pem (public: give it to the build as
#                                             -DUPDATE_SIGNING_KEY=DIR/signing.pub.pem)
#   tools/sign_installer.sh sign KEY FILE     prints the two fields the version reply's "data" carries
#                                             for FILE: {"sha256": "<hex>", "signature": "<base64>"}
#
# The signature is over the 32-byte SHA-256 digest of the installer (not the file itself), so the
# client verifies it without holding the installer in memory.
set -euo pipefail

usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

case "${1:-}" in
  keygen)
    [ $# -eq 2 ] || usage
    mkdir -p "$2"
    (umask 077; openssl genpkey -algorithm ed25519 -out "$2/signing.key")
    openssl pkey -in "$2/signing.key" -pubout -out "$2/signing.pub.pem"
    echo "$2/signing.key"
    echo "$2/signing.pub.pem"
    ;;
  sign)
    [ $# -eq 3 ] || usage
    key=$2 file=$3
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # pkeyutl -rawin must read a file: it needs the message's size up front.
    openssl dgst -sha256 -binary "$file" > "$work/digest"
    hex=$(od -An -v -tx1 "$work/digest" | tr -d ' \n')
    signature=$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/digest" | base64 -w0)
    printf '{"sha256": "%s", "signature": "%s"}\n' "$hex" "$signature"
    ;;
  *) usage ;;
esac
