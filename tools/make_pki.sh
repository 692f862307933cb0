#!/usr/bin/env bash
# Makes, once, the certificates of the update tests, the demo and the
# download bench in <dir>:
# trusted-ca.pem (the authority to build in), publisher.key/.pem (signs as
# "Tavrel" under it) and intruder.key/.pem (signs as "Tavrel" under an
# authority nobody trusts).
# Usage: make_pki.sh <dir>
set -euo pipefail
pki=$1
mkdir -p "$pki"
[ -s "$pki/intruder.pem" ] && exit 0

# authority <name> <common name>; signer <name> <authority>
authority() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$pki/$1-ca.key" -out "$pki/$1-ca.pem" -days 3650 -subj "/CN=$2" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
signer() {
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$pki/$1.key" -out "$pki/$1.csr" -subj "/CN=Tavrel" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
        >"$pki/$1.ext"
    openssl x509 -req -in "$pki/$1.csr" -CA "$pki/$2-ca.pem" -CAkey "$pki/$2-ca.key" \
        -CAcreateserial -out "$pki/$1.pem" -days 3650 -extfile "$pki/$1.ext" 2>/dev/null
}
authority trusted "Kwill update test authority"
signer publisher trusted
authority rogue "Rogue authority"
signer intruder rogue
