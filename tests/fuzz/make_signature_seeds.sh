#!/usr/bin/env bash
# Writes, afresh, the fixed authority of the signature fuzzer
# (codesignature_trust.pem) and the signed files it starts from
# (corpus/codesignature/). The keys are thrown away: the seeds only need to
# verify against the committed bundle. Certificates run for a hundred years.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus/codesignature
pki=$(mktemp -d)
trap 'rm -rf "$pki"' EXIT

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$pki/$1.key"; }
# cert <name> <common name> <issuer or -> <extensions>
cert() {
    key "$1"
    printf '%b' "$4" >"$pki/$1.ext"
    openssl req -new -key "$pki/$1.key" -subj "/CN=$2" -out "$pki/$1.csr"
    if [ "$3" = - ]; then
        openssl x509 -req -in "$pki/$1.csr" -signkey "$pki/$1.key" -days 36500 \
            -extfile "$pki/$1.ext" -out "$pki/$1.pem" 2>/dev/null
    else
        openssl x509 -req -in "$pki/$1.csr" -CA "$pki/$3.pem" -CAkey "$pki/$3.key" \
            -CAcreateserial -days 36500 -extfile "$pki/$1.ext" -out "$pki/$1.pem" 2>/dev/null
    fi
}
authority='basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n'
signing='basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
cert ca "Kwill fuzz authority" - "$authority"
cert publisher Tavrel ca "$signing"
cert intermediate "Kwill fuzz intermediate" ca "$authority"
cert chained Tavrel intermediate "$signing"
cert stranger "Somebody else" ca "$signing"
cert mailer Tavrel ca 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=emailProtection\n'

# The bundle also holds the publisher, for signatures that leave it out.
cat "$pki/ca.pem" "$pki/publisher.pem" >"$here/codesignature_trust.pem"

# seed <file> <content> <signer> [cms options...]
seed() {
    local out=$1 content=$2 signer=$3
    shift 3
    printf '%s' "$content" >"$pki/content"
    openssl cms -sign -binary -md sha256 -nosmimecap -outform DER -in "$pki/content" \
        -signer "$pki/$signer.pem" -inkey "$pki/$signer.key" -out "$pki/sig.der" "$@"
    local length
    length=$(stat -c %s "$pki/sig.der")
    {
        cat "$pki/content" "$pki/sig.der"
        printf '\0\0\2\0\0\0\0\0'
        printf "\\x$(printf %02x $((length >> 24 & 255)))\\x$(printf %02x $((length >> 16 & 255)))"
        printf "\\x$(printf %02x $((length >> 8 & 255)))\\x$(printf %02x $((length & 255)))"
        printf '~Module signature appended~\n'
    } >"$corpus/$out"
}
rm -rf "$corpus"
mkdir -p "$corpus"
seed valid.bin 'Kwillwatch 1.3' publisher
seed valid-no-attributes.bin 'Kwillwatch 1.3' publisher -noattr
seed signer-left-out.bin 'Kwillwatch 1.3' publisher -nocerts
seed through-intermediate.bin 'Kwillwatch 1.3' chained -certfile "$pki/intermediate.pem"
seed other-publisher.bin 'Kwillwatch 1.3' stranger
seed not-for-code.bin 'Kwillwatch 1.3' mailer
seed empty-content.bin '' publisher
printf 'Kwillwatch 1.3\0\0\2\0\0\0\0\0\0\0\0\4~Module signature appended~\n' >"$corpus/trailer-only.bin"
