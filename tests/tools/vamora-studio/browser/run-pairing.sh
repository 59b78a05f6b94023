#!/usr/bin/env bash
# The pairing walk in Debian's chromium at a phone's size (pairing.mjs), driven by playwright-core
# (npm ci into the build folder; no browser is downloaded).
# Usage: run-pairing.sh WORKDIR STUDIO SAMPLE. Exit 77 (skipped) names what is missing.
set -euo pipefail
work=$1 studio=$2 sample=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in /usr/bin/chromium node npm openssl; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs chromium, nodejs, npm and openssl)"
    exit 77
  fi
done
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/pairing.mjs" "$work/"
cd "$work"
if [ ! -d node_modules/playwright-core ] && ! npm ci --no-audit --no-fund --loglevel=error >npm.log 2>&1; then
  echo "skipped: npm ci could not install playwright-core (no registry?):"
  tail -5 npm.log
  exit 77
fi
STUDIO=$studio SAMPLE=$sample OUT=$work/pairing node pairing.mjs
