#!/usr/bin/env bash
# Regenerates the test-only certificates of the local update service. The keys are public (they are
# committed): the CA is limited by name constraints to 127.0.0.1 and localhost, so a client that
# trusts it trusts nothing beyond this machine's loopback address.
#   ca.pem                        the test CA, built into clients configured with UPDATE_SERVICE_LOCAL_TEST
#   server.pem, server.key        127.0.0.1 / localhost, signed by the test CA
#   untrusted.pem, untrusted.key  127.0.0.1 / localhost, signed by a throw-away CA nobody trusts
#   signing.key, signing.pub.pem  the Ed25519 key pair that signs the test installers
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

days=3650
san="subjectAltName=IP:127.0.0.1,DNS:localhost"

make_ca() {  # name file_prefix
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days "$days" \
    -subj "/CN=$1" -keyout "$work/$2.key" -out "$work/$2.pem" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "nameConstraints=critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost" 2>/dev/null
}

make_server() {  # ca_prefix out_prefix
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$2.key" -out "$work/$2.csr" 2>/dev/null
  printf '%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$san" > "$work/ext.cnf"
  openssl x509 -req -in "$work/$2.csr" -CA "$work/$1.pem" -CAkey "$work/$1.key" -CAcreateserial \
    -days "$days" -extfile "$work/ext.cnf" -out "$2.pem" 2>/dev/null
}

make_ca "Quillmere update service test CA" ca
make_ca "Untrusted test CA" rogue
cp "$work/ca.pem" ca.pem
make_server ca server
make_server rogue untrusted

# The test key pair that signs the local service's installers; the public half is built into clients
# configured with UPDATE_SERVICE_LOCAL_TEST.
rm -f signing.key signing.pub.pem
../sign_installer.sh keygen . >/dev/null
