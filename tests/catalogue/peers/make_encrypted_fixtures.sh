#!/usr/bin/env bash
# Writes the password-protected workbooks of tests/fixtures/catalogue/ with two encrypting
# peers from npm, installed into a throw-away folder. Run once by hand; the files are
# committed so that the tests and CI need no npm.
#   tests/catalogue/peers/make_encrypted_fixtures.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../fixtures/catalogue"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm init -y >/dev/null &&
  npm install --no-audit --no-fund --silent officecrypto-tool@0.0.19 xlsx-populate@1.21.0)
NODE_PATH="$work/node_modules" node "$here/encrypt_fixtures.js" "$fixtures"
