#!/bin/bash
# Installs (or with --uninstall removes) the cube-map builder's desktop entry for the current user under
# ~/.local/share/applications, with the program's icon in the hicolor theme (~/.local/share/icons/hicolor, sizes
# 16 to 256, drawn by the build into the run folder's icons/). The entry starts the program of a run folder, in that
# folder (it must hold engine/): build/release/run unless KELVO_RUN_FOLDER names another. Validated with
# desktop-file-validate when installed.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$apps/kelvo-cubemap-builder.desktop"
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor"
icon_name=kelvo-cubemap-builder
sizes="16 32 48 64 128 256"

# Lets the desktop see the icon theme's change; nothing when the cache tool or the theme's index is missing.
refresh_icons() {
	if command -v gtk-update-icon-cache >/dev/null && [ -f "$icons/index.theme" ]; then
		gtk-update-icon-cache -q -t "$icons" 2>/dev/null || true
	fi
}

if [ "${1:-}" = "--uninstall" ]; then
	rm -f "$entry"
	for n in $sizes; do rm -f "$icons/${n}x${n}/apps/$icon_name.png"; done
	refresh_icons
	command -v update-desktop-database >/dev/null && update-desktop-database "$apps" 2>/dev/null || true
	echo "removed $entry"
	exit 0
elif [ $# -gt 0 ]; then
	echo "usage: $0 [--uninstall]" >&2
	exit 2
fi

run="$(cd "${KELVO_RUN_FOLDER:-$top/build/release/run}" 2>/dev/null && pwd || true)"
if [ -z "$run" ] || [ ! -x "$run/CubeMapBuilder" ] || [ ! -d "$run/engine" ] || [ ! -f "$run/icons/hicolor/256x256/apps/$icon_name.png" ]; then
	echo "no run folder with CubeMapBuilder, engine/ and icons/ at ${KELVO_RUN_FOLDER:-$top/build/release/run}; build first (bash scripts/build.sh Release)" >&2
	exit 1
fi

for n in $sizes; do
	mkdir -p "$icons/${n}x${n}/apps"
	cp "$run/icons/hicolor/${n}x${n}/apps/$icon_name.png" "$icons/${n}x${n}/apps/$icon_name.png.new"
	mv "$icons/${n}x${n}/apps/$icon_name.png.new" "$icons/${n}x${n}/apps/$icon_name.png"
done
refresh_icons

mkdir -p "$apps"
tmp="$(mktemp "$apps/.kelvo-cubemap-builder.XXXXXX.desktop")"
# Exec quoting of the desktop entry format: the path in double quotes, with ", `, $ and \ escaped.
quoted="$(printf '%s' "$run/CubeMapBuilder" | sed -e 's/[\\"`$]/\\\\&/g')"
cat > "$tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Version=1.0
Name=Cube-map builder
Name[ja]=環境マップ作成
Comment=Build DDS cube maps from six pictures
Exec="$quoted"
Path=$run
Icon=$icon_name
Terminal=false
Categories=Graphics;3DGraphics;
StartupWMClass=CubeMapBuilder
DESKTOP
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$tmp"; fi
chmod 644 "$tmp"
mv "$tmp" "$entry"
command -v update-desktop-database >/dev/null && update-desktop-database "$apps" 2>/dev/null || true
echo "installed $entry"
