#!/usr/bin/env bash
# Installs three.js, at the version pinned in package-lock.json, into FOLDER/node_modules for the DDSLoader check,
# with this folder's package files and script copied beside it (node resolves 'three' from the script's folder).
#   install.sh FOLDER
# Nothing is fetched when FOLDER already holds the pinned version. npm's cache is used first; the registry is asked
# with short timeouts, and the whole install is given at most three minutes, so an unreachable registry ends in a
# failure naming it instead of a hang. Exit status 0 when three.js is in place.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="$1"
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$here/dds-layout.mjs" "$dir/"
pinned() { sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$1" | head -1; }
want="$(sed -n '/"node_modules\/three"/,/}/p' "$here/package-lock.json" | pinned /dev/stdin)"
if [ -f "$dir/node_modules/three/package.json" ] && [ "$(pinned "$dir/node_modules/three/package.json")" = "$want" ]; then
  echo "three.js $want is installed in $dir"
  exit 0
fi
for program in node npm; do
  if ! command -v "$program" >/dev/null; then
    echo "FAIL: $program is missing (scripts/setup.sh installs Node.js and npm from Debian's packages)"
    exit 1
  fi
done
echo "installing three.js $want into $dir (npm registry)"
if ! timeout 180 npm ci --prefix "$dir" --no-audit --no-fund --prefer-offline --loglevel=error \
    --fetch-timeout=30000 --fetch-retries=1 --fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=5000; then
  echo "FAIL: three.js $want could not be installed from the npm registry (unreachable, or no answer in time)"
  exit 1
fi
echo "three.js $(pinned "$dir/node_modules/three/package.json") is installed in $dir"
