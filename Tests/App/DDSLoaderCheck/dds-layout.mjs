// Reads DDS files with three.js's DDSLoader, mip levels included, and prints what it found, one JSON object per
// file: the header's reading on its first line, then one line per face and level (in the loader's order) with the
// size, the byte count and the FNV-1a hash of the bytes, so a test can compare every level with the file's own bytes.
//   node dds-layout.mjs FILE.dds ...
// Exit status 1 when a file cannot be read or the loader finds no levels in it. Lives in the folder where three.js
// is installed (install.sh), so that 'three' resolves to the pinned version. One process for many files: starting
// Node.js and parsing three.js takes most of a second.
import { readFileSync } from 'node:fs';
import { RGB_S3TC_DXT1_Format, RGBA_S3TC_DXT1_Format } from 'three';
import { DDSLoader } from 'three/examples/jsm/loaders/DDSLoader.js';

function fnv1a(bytes) {
	let h = 0x811c9dc5;
	for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
	return h.toString(16).padStart(8, '0');
}

const formats = { [RGB_S3TC_DXT1_Format]: 'RGB_S3TC_DXT1', [RGBA_S3TC_DXT1_Format]: 'RGBA_S3TC_DXT1' };
for (const name of process.argv.slice(2)) {
	const file = readFileSync(name);
	const dds = new DDSLoader().parse(file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength), true);
	if (!dds.mipmaps || dds.mipmaps.length === 0) {
		console.error(`${name}: DDSLoader found no levels`);
		process.exit(1);
	}
	const levels = dds.mipmaps.map((m, k) => JSON.stringify({ face: Math.floor(k / dds.mipmapCount), level: k % dds.mipmapCount,
		width: m.width, height: m.height, bytes: m.data.byteLength, fnv1a: fnv1a(m.data) }));
	console.log(`{"file":${JSON.stringify(name)},"isCubemap":${dds.isCubemap},"width":${dds.width},"height":${dds.height},` +
		`"format":${JSON.stringify(formats[dds.format] ?? String(dds.format))},"mipmapCount":${dds.mipmapCount},"levels":[\n` +
		levels.join(',\n') + '\n]}');
}
