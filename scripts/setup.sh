#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build and test: installs every package of scripts/packages.txt that is
# missing (apt-get, through sudo when not root). Installs nothing when all are present; downloads nothing else
# (the tests' set-up fetches three.js from the npm registry itself).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# A line "NAME unless COMMAND" wants NAME only when COMMAND is missing.
wanted=()
while read -r name unless command _; do
  [ -n "$name" ] || continue
  if [ "$unless" = unless ] && command -v "$command" >/dev/null; then continue; fi
  wanted+=("$name")
done < <(sed -e 's/#.*//' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then missing+=("$p"); fi
done
if [ ${#missing[@]} -eq 0 ]; then echo "setup: all ${#wanted[@]} packages present"; exit 0; fi
echo "setup: installing ${missing[*]}"
sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
