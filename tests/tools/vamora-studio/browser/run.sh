#!/usr/bin/env bash
# The browser test: a caregiver's visit to vamora-studio in Debian's chromium, driven by
# playwright-core (npm ci into the build folder; no browser is downloaded).
# Usage: run.sh WORKDIR STUDIO CONTENT TESTS SAMPLE. Exit 77 (skipped) names what is missing.
set -euo pipefail
work=$1 studio=$2 content=$3 tests=$4 sample=$5
here=$(cd "$(dirname "$0")" && pwd)
for tool in /usr/bin/chromium node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs chromium, nodejs and npm)"
    exit 77
  fi
done
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/walk.mjs" "$work/"
cd "$work"
if ! npm ci --no-audit --no-fund --loglevel=error >npm.log 2>&1; then
  echo "skipped: npm ci could not install playwright-core and axe-core (no registry?):"
  tail -5 npm.log
  exit 77
fi
"$tests" make-browser-fixtures "$work/fixtures"
STUDIO=$studio CONTENT=$content TESTS=$tests SAMPLE=$sample FIXTURES=$work/fixtures OUT=$work/visit node walk.mjs
