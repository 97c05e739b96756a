/* The five entry points of our archiver library "engine/dll/7-zip32/7-zip32.dll" (built on libarchive), as the
 * compression service resolves them. All texts are UTF-8. Results: 0 success, non-zero failure; the find entries
 * return 0 for an entry, -1 after the last one.
 *
 * Command text of "SevenZip" (never handed to a shell; tokens separated by blanks, a token in double quotes may
 * hold blanks, there are no escapes, so a quoted token cannot contain a double quote):
 *   a [switches] <archive> <path>...      pack files and folders (folders with everything below them); the
 *                                         archive is created or replaced; entry names start at each path's name
 *   x [switches] <archive> [<pattern>...] unpack with folder names, overwriting existing files; patterns ('*', '?',
 *                                         '[...]') limit it to the entries whose name matches one of them
 *   l <archive>                           list entry names, one per line, into the output buffer
 * switches: -tzip | -t7z   archive format (default: zip for a ".zip" name in any letter case, otherwise 7z)
 *           -p<password>   zip: written with AES-256 and read with the password; 7z: only read (writing an
 *                          encrypted 7z is refused, libarchive cannot encrypt one)
 *           -o<folder>     folder that x unpacks into (default: the current folder)
 *           -y, -r         accepted for familiarity; x always overwrites and a always recurses
 * Entries whose names would leave the output folder (absolute names, "..", links out) are refused by x. */
#ifndef KELVO_SEVENZIP_API_H
#define KELVO_SEVENZIP_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HARC;

typedef struct SevenZipEntryInfo
{
	uint64_t originalSize;
	uint64_t compressedSize;
	uint32_t attributes;      /* 0x10 for a folder */
	char fileName[1024];      /* UTF-8, forward slashes, NUL-terminated; longer names are cut at a character */
} SevenZipEntryInfo;

typedef int (*SevenZipFn)(void* window, const char* command, char* output, uint32_t outputSize);
typedef HARC (*SevenZipOpenArchiveFn)(void* window, const char* archive, uint32_t mode);
typedef int (*SevenZipFindFirstFn)(HARC archive, const char* pattern, SevenZipEntryInfo* info);
typedef int (*SevenZipFindNextFn)(HARC archive, SevenZipEntryInfo* info);
typedef int (*SevenZipCloseArchiveFn)(HARC archive);

#ifdef __cplusplus
}
#endif

#endif
