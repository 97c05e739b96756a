// Writes six face images as one DDS cube map compressed to BC1 (DXT1).
// Faces are in cube-map order (+X, -X, +Y, -Y, +Z, -Z); each is resampled to the edge length (Auto rule: Lanczos when
// enlarging or shrinking by at most half, area averaging below that) and block-compressed; a face already at the
// edge length is encoded as it is. The file is written under a temporary name in the target's folder and renamed
// over the target only when complete, so a failed export never damages an existing file nor leaves a partial one.
// ExportCubeMapStreamed loads the faces itself on loading threads (one face per thread, several at once) while the
// calling thread compresses and writes them in order; it holds at most (loaders + 1) faces at a time.
// Threads: every function runs on the calling thread and starts its own helpers, which end before it returns.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include "Base/String.hpp"
#include "Image/BC.hpp"
#include "Image/DDSLayout.hpp"
#include "Image/Image.hpp"

namespace app
{
	using kvo::Image;
	using kvo::String;
	using kvo::StringView;

	inline constexpr int kCubeFaceCount = 6;
	inline constexpr uint32_t kMinExportSize = 32;
	inline constexpr uint32_t kMaxExportSize = 4096;

	// Bytes of BC1 data of one e x e face: one 8-byte block per 4 x 4 tile.
	constexpr uint64_t CubeFaceBytes(const uint32_t edge) { return uint64_t(edge / 4) * (edge / 4) * 8; }
	// Size of the whole file: the 128-byte header and six faces.
	constexpr uint64_t CubeMapFileBytes(const uint32_t edge) { return kvo::dds::kHeaderBytes + kCubeFaceCount * CubeFaceBytes(edge); }
	// Levels of a full mip chain of an e x e face: e, e / 2, ..., 1.
	constexpr uint32_t MipLevelCount(uint32_t edge)
	{
		uint32_t levels = 1;
		while (edge > 1)
		{
			edge /= 2;
			++levels;
		}
		return levels;
	}
	// Bytes of one face with its whole chain: levels below 4 x 4 take one (padded) block.
	constexpr uint64_t CubeFaceChainBytes(uint32_t edge)
	{
		uint64_t bytes = 0;
		for (;; edge /= 2)
		{
			const uint64_t blocks = edge < 4 ? 1 : edge / 4;
			bytes += blocks * blocks * 8;
			if (edge == 1) return bytes;
		}
	}
	constexpr uint64_t CubeMapFileBytes(const uint32_t edge, const bool mipmaps)
	{
		return mipmaps ? kvo::dds::kHeaderBytes + kCubeFaceCount * CubeFaceChainBytes(edge) : CubeMapFileBytes(edge);
	}
	// Edge lengths the exporter accepts: powers of two from 32 to 4096.
	constexpr bool IsValidExportSize(const uint32_t edge)
	{
		return edge >= kMinExportSize && edge <= kMaxExportSize && (edge & (edge - 1)) == 0;
	}

	enum class ExportStatus
	{
		Written,
		InvalidSize,	// edge length not a power of two in 32..4096
		EmptyFace,		// a face holds no picture (its file did not load)
		CannotOpen,		// the temporary file next to the target could not be created
		WriteFailed,	// a write, the close or the final rename failed (disk full, folder gone, ...)
		OutOfMemory,
		FaceUnreadable,	// a face could not be loaded (ExportCubeMapStreamed; the loader's reason in detail)
	};

	struct ExportResult
	{
		ExportStatus status = ExportStatus::Written;
		int face = -1;		// the face concerned, for EmptyFace and FaceUnreadable
		String detail;		// the system's reason, where there is one

		bool ok() const { return status == ExportStatus::Written; }
		// One line for people: what failed and why.
		String message() const;
	};

	using CubeFaces = std::array<const Image*, kCubeFaceCount>;

	// Called after each face is written: face index 0..5.
	using ExportProgress = std::function<void(int face)>;

	// Loads face k (0..5) into image; false with a reason for people when it cannot. Called on a loading thread,
	// for several faces at once. stop turns true when the export is being abandoned (another face failed, memory
	// ran out): a long load should poll it and give up, and what it returns then no longer counts.
	using FaceLoader = std::function<bool(int face, Image& image, String& reason, const std::atomic<bool>& stop)>;
	// The first face that failed to load, with the loader's reason: called once, on the loading thread that found
	// it, right after the other loads were told to stop.
	using FaceFailure = std::function<void(int face, const String& reason)>;

	struct FaceStream
	{
		FaceLoader load;
		FaceFailure failed;			// optional
		ExportProgress progress;	// optional; on the calling thread after each face is written
		unsigned loaders = 0;		// faces loaded at once; 0: one per core, at most six
		unsigned threads = 0;		// threads of the compression; 0: every core
		kvo::bc::BC1Quality quality = kvo::bc::BC1Quality::Exact;	// as for ExportCubeMap
		// Each face followed by its mip chain down to 1 x 1 (face 0 levels 0..n, then face 1, ...): every level is
		// the one above made by Image::halved, levels below 4 x 4 padded to one block by repeating their edge.
		bool mipmaps = false;
	};

	// The DDS header of a BC1 cube map of the given edge length.
	// With mipLevels above 1, the header also names the chain (mip count, its flag and the mipmap cap).
	std::array<uint8_t, kvo::dds::kHeaderBytes> CubeMapHeader(uint32_t edge, uint32_t mipLevels = 1);

	// Exports the six faces to path; threads 0 uses every core. Exact quality writes the editor's bytes; High uses the
	// slower high-quality BC1 encoder (Image/BC.hpp), for the batch tool only.
	ExportResult ExportCubeMap(const CubeFaces& faces, uint32_t edge, StringView path, const ExportProgress& progress = {},
		unsigned threads = 0, kvo::bc::BC1Quality quality = kvo::bc::BC1Quality::Exact);

	// The same file as ExportCubeMap of the loaded faces, each face compressed and written as soon as it and the
	// faces before it are loaded, and released then. A face that cannot be loaded gives FaceUnreadable (the first
	// one found; the other loads are stopped) and nothing is written.
	ExportResult ExportCubeMapStreamed(const FaceStream& stream, uint32_t edge, StringView path);

	// Faces ExportCubeMapStreamed loads at once for a loaders setting (0: one per core, at most six).
	unsigned FaceLoaderCount(unsigned loaders);

	// The same file made face after face the plain way (copy, resize, encode, append); the reference that the
	// fast path is measured and checked against.
	ExportResult ExportCubeMapReference(const CubeFaces& faces, uint32_t edge, StringView path);
}
