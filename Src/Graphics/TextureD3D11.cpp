// The texture service: creation paths with their size checks, the CPU shadow of dynamic textures, glyph writing,
// binding. Application thread (init on the window thread).
//   [SECTION] sizes and formats
//   [SECTION] creation
//   [SECTION] queries and binding
//   [SECTION] dynamic updates
#include "Graphics/TextureD3D11.hpp"

#include <algorithm>
#include <cstring>
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"
#include "Image/FloatImage.hpp"
#include "Image/Image.hpp"

namespace kvo
{
	namespace
	{
		const char16_t* const kFailed = u"CTextureD3D11: Texture の作成に失敗しました。";
		const char16_t* const kEmptyImage = u"CTextureD3D11: 空の Image から Texture を作成することはできません。";
		const char16_t* const kEmptySource = u"CTextureD3D11: 空の src から Texture を作成することはできません。";
		// What a refused size would have got from the driver: E_INVALIDARG.
		const char16_t* const kInvalidArg = u"0x80070057";
		// Stands for the driver's limit while no device is set. The creation paths still refuse to
		// make a texture then, as they test the device too.
		constexpr int32_t kDefaultMaxSize = 16384;

		// A format missing here is also given 0 bytes per pixel by BytesPerPixel, so sizesValid
		// refuses it before it reaches the GPU layer. A new format has to be added to both
		// switches.
		gpu::PixelFormat ToPixel(const TextureFormat f)
		{
			switch (f)
			{
			case TextureFormat::R32G32B32A32_Float: return gpu::PixelFormat::RGBA32F;
			case TextureFormat::R16G16B16A16_Float: return gpu::PixelFormat::RGBA16F;
			case TextureFormat::R8G8B8A8_Unorm: return gpu::PixelFormat::RGBA8;
			case TextureFormat::R8G8B8A8_Unorm_SRGB: return gpu::PixelFormat::RGBA8_SRGB;
			case TextureFormat::R32_Float: return gpu::PixelFormat::R32F;
			case TextureFormat::A8_Unorm: return gpu::PixelFormat::A8;
			default: return gpu::PixelFormat::Unknown;
			}
		}

		// Clips a rectangle to width x height; false when nothing is left.
		bool Clip(const Rect2& rect, int32_t width, int32_t height, Rect2& out)
		{
			// The far edges are summed in 64 bits, so a rectangle near the int32 limit cannot wrap
			// round. On an 8x8 texture, { -4, 2, 10, 5 } has the edges 0 to 6 and 2 to 7 and
			// becomes { 0, 2, 6, 5 }.
			const int64_t x0 = std::max<int64_t>(rect.x, 0), y0 = std::max<int64_t>(rect.y, 0);
			const int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, width);
			const int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, height);
			if (x0 >= x1 || y0 >= y1) return false;
			out = { int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0) };
			return true;
		}
	}

	// [SECTION] sizes and formats

	uint32_t BytesPerPixel(const TextureFormat format)
	{
		// 0 marks a format the service does not handle; sizesValid turns it into a refusal.
		switch (format)
		{
		case TextureFormat::R32G32B32A32_Float: return 16;
		case TextureFormat::R16G16B16A16_Float: return 8;
		case TextureFormat::R8G8B8A8_Unorm:
		case TextureFormat::R8G8B8A8_Unorm_SRGB:
		case TextureFormat::R32_Float: return 4;
		case TextureFormat::A8_Unorm: return 1;
		default: return 0;
		}
	}

	// Counting stops as soon as either side reaches 1, so a long thin picture gets fewer levels
	// than a full chain: 8x2 gives 2 levels (8x2, 4x1), while 256x256 gives 9.
	uint32_t MipCount(uint32_t w, uint32_t h)
	{
		if (w < 2) return 1;
		uint32_t levels = 1;
		while (h > 1 && w > 1)
		{
			w = std::max(1u, w / 2);
			h = std::max(1u, h / 2);
			++levels;
		}
		return levels;
	}

	CTextureD3D11::CTextureD3D11() = default;

	CTextureD3D11::~CTextureD3D11()
	{
		m_manager.clear();
		m_pool.clear();
	}

	// Looks for a pooled texture of exactly the same format, size, level count and sample count
	// before making a new one. The same pass drops the entries that have passed kPoolAge, so old
	// storage is freed only when a texture is asked for or the byte budget pushes it out.
	std::unique_ptr<gpu::GpuTexture> CTextureD3D11::acquire(const gpu::TextureDesc& desc, const std::vector<const void*>& levels)
	{
		const auto now = std::chrono::steady_clock::now();
		std::unique_ptr<gpu::GpuTexture> found;
		for (size_t i = 0; i < m_pool.size();)
		{
			const gpu::TextureDesc& d = m_pool[i].texture->desc();
			const bool old = now - m_pool[i].released > kPoolAge;
			// Only the first match is taken; later ones stay pooled. An entry that is too old is
			// never reused, even if it fits.
			const bool match = !found && !old && d.format == desc.format && d.width == desc.width && d.height == desc.height
				&& d.levels == desc.levels && d.samples == desc.samples;
			if (old || match)
			{
				// The size has to be read before the move below, which leaves the entry without a
				// texture.
				m_pooledBytes -= m_pool[i].texture->byteSize();
				if (match) found = std::move(m_pool[i].texture);
				m_pool.erase(m_pool.begin() + std::ptrdiff_t(i));
				// The erase has moved the next entry to index i, so i must not advance here.
				continue;
			}
			++i;
		}
		if (!found) return gpu::GpuTexture::Create(desc, levels);
		for (size_t level = 0; level < levels.size(); ++level)
		{
			if (!levels[level]) continue;
			// Each level halves the one above and stops at 1: level 7 of a 256x64 texture is 2x1.
			const int32_t w = std::max(1, desc.width >> level), h = std::max(1, desc.height >> level);
			// The rows of each level are taken as tightly packed. The cast from PixelFormat back
			// to TextureFormat goes by number, so the two enums must keep equal values for the
			// formats used here.
			found->uploadRect(int32_t(level), 0, 0, w, h, levels[level], w * int32_t(BytesPerPixel(TextureFormat(int32_t(desc.format)))));
		}
		return found;
	}

	void CTextureD3D11::recycle(std::unique_ptr<gpu::GpuTexture> texture)
	{
		// A texture larger than the whole budget is not pooled; it is destroyed when the parameter
		// goes out of scope.
		if (!texture || texture->byteSize() > kPoolBytes) return;
		m_pooledBytes += texture->byteSize();
		m_pool.push_back({ std::move(texture), std::chrono::steady_clock::now() });
		// Entries are appended in order of release, so the front is the oldest. The loop ends at
		// the latest when only the new entry is left, since that one fits the budget by itself.
		while (m_pooledBytes > kPoolBytes)
		{
			m_pooledBytes -= m_pool.front().texture->byteSize();
			m_pool.erase(m_pool.begin());
		}
	}

	// Checks the dimensions and, when there are pixels, that the buffer holds them. A null pointer
	// passes on the dimensions alone, so callers refuse a null pointer with a byte size
	// beforehand.
	bool CTextureD3D11::sizesValid(int32_t width, int32_t height, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format) const
	{
		const int32_t limit = m_device ? m_device->caps().maxTextureSize : kDefaultMaxSize;
		const uint32_t bpp = BytesPerPixel(format);
		if (bpp == 0 || width < 1 || height < 1 || width > limit || height > limit) return false;
		if (pixels == nullptr) return true;
		// The products are formed in 64 bits. The last row counts with its full pitch: a 100x50
		// RGBA8 picture needs a pitch of at least 400, and with a pitch of 512 it needs 25600
		// bytes.
		return uint64_t(pitch) >= uint64_t(width) * bpp && byteSize >= uint64_t(height) * pitch;
	}

	// [SECTION] creation

	bool CTextureD3D11::init(gpu::GpuDevice* device)
	{
		m_device = device;
		auto data = std::make_unique<TextureData>();
		const std::vector<Color> yellow(16 * 16, Color(255, 255, 0, 255));
		gpu::TextureDesc desc{ gpu::PixelFormat::RGBA8, 16, 16, 1, 1 };
		// The null texture is a real 16x16 picture in opaque yellow.
		data->texture = gpu::GpuTexture::Create(desc, { yellow.data() });
		if (!data->texture)
		{
			Log::Write(LogLevel::Fail, u"CTextureD3D11: Null Texture の作成に失敗しました。");
			return false;
		}
		// The record is filled in like that of any stored texture, because the queries read the
		// record and not the GPU object.
		data->width = data->height = 16;
		data->format = TextureFormat::R8G8B8A8_Unorm;
		m_manager.addNull(std::shared_ptr<TextureData>(std::move(data)));
		return true;
	}

	// Hands the finished record to the manager and returns the ID it was given. Callers fill in
	// every field first, as the record is out of their hands afterwards.
	uint32_t CTextureD3D11::store(std::unique_ptr<TextureData> data)
	{
		return m_manager.add(std::shared_ptr<TextureData>(std::move(data)));
	}

	// Shared end of both image paths. The list must hold at least one level, since the front is
	// read at once, and the images must outlive the call because only pointers to their pixels are
	// gathered.
	uint32_t CTextureD3D11::createLevels(const std::vector<const Image*>& levels, const TextureKind kind)
	{
		const bool srgb = kind == TextureKind::PlainSRGB || kind == TextureKind::MipmappedSRGB;
		const Image& top = *levels.front();
		const TextureFormat format = srgb ? TextureFormat::R8G8B8A8_Unorm_SRGB : TextureFormat::R8G8B8A8_Unorm;
		// The sides are unsigned, so they are capped at INT32_MAX before the cast; a huge side
		// then fails the size limit instead of turning negative.
		bool sizesMatch = sizesValid(int32_t(std::min<uint32_t>(top.width(), INT32_MAX)), int32_t(std::min<uint32_t>(top.height(), INT32_MAX)),
			nullptr, 0, 0, format);
		std::vector<const void*> data;
		for (size_t i = 0; i < levels.size() && sizesMatch; ++i)
		{
			// Each level must be the halved size of the one above, or GL would read past its rows.
			const uint32_t w = std::max(1u, top.width() >> i), h = std::max(1u, top.height() >> i);
			sizesMatch = levels[i]->width() == w && levels[i]->height() == h;
			data.push_back(levels[i]->data());
		}
		if (!sizesMatch || !m_device)
		{
			Log::Write(LogLevel::Fail, levels.size() > 1 ? u"fail: mipped CreateTexture2D" : u"fail: CreateTexture2D");
			Log::Write(LogLevel::Fail, kFailed);
			return 0;
		}
		auto record = std::make_unique<TextureData>();
		// The casts to int32 lose nothing here, as the size check above has bounded both sides.
		record->texture = acquire({ ToPixel(format), int32_t(top.width()), int32_t(top.height()), int32_t(levels.size()), 1 }, data);
		if (!record->texture)
		{
			Log::Write(LogLevel::Fail, kFailed);
			return 0;
		}
		record->width = int32_t(top.width());
		record->height = int32_t(top.height());
		record->format = format;
		// Taken from the levels made, not from the kind asked for: a mipmapped request for a
		// picture one pixel wide yields one level and counts as not mipmapped.
		record->mipmapped = levels.size() > 1;
		return store(std::move(record));
	}

	uint32_t CTextureD3D11::createFromImage(const Image& image, const TextureKind kind)
	{
		if (image.isEmpty())
		{
			Log::Write(LogLevel::Fail, kEmptyImage);
			return 0;
		}
		std::vector<const Image*> levels{ &image };
		std::vector<Image> chain;
		if (kind == TextureKind::Mipmapped || kind == TextureKind::MipmappedSRGB)
		{
			const uint32_t count = MipCount(image.width(), image.height());
			// The reserve is needed for correctness: levels keeps pointers into chain, and a
			// reallocation during the loop would leave them dangling. At most count - 1 images are
			// added.
			chain.reserve(count);
			for (uint32_t i = 1; i < count; ++i)
			{
				// Each level is halved from the one before it, not from the full picture.
				chain.push_back((i == 1 ? image : chain.back()).halved());
				levels.push_back(&chain.back());
			}
		}
		return createLevels(levels, kind);
	}

	uint32_t CTextureD3D11::createFromImageChain(const std::vector<Image>& images, const TextureKind kind)
	{
		if (images.empty())
		{
			Log::Write(LogLevel::Fail, kEmptyImage);
			return 0;
		}
		size_t count = 1;
		if (kind == TextureKind::Mipmapped || kind == TextureKind::MipmappedSRGB)
		{
			// Images beyond the level count are ignored and a shorter chain is accepted: ten
			// images starting at 64x64 use seven, three use three. The other kinds use only the
			// first image.
			count = std::min<size_t>(images.size(), MipCount(images[0].width(), images[0].height()));
		}
		std::vector<const Image*> levels;
		for (size_t i = 0; i < count; ++i)
		{
			if (images[i].isEmpty())
			{
				Log::Write(LogLevel::Fail, count > 1 ? u"fail: mipped CreateTexture2D" : u"fail: CreateTexture2D");
				Log::Write(LogLevel::Fail, kFailed);
				return 0;
			}
			levels.push_back(&images[i]);
		}
		return createLevels(levels, kind);
	}

	// A null source is allowed only with a byte size of 0 and makes a texture without an upload. A
	// null source with a size is an error with its own message.
	uint32_t CTextureD3D11::createFromMemory(int32_t width, int32_t height, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format)
	{
		if (pixels == nullptr && byteSize != 0)
		{
			Log::Write(LogLevel::Fail, kEmptySource);
			return 0;
		}
		if (!sizesValid(width, height, pixels, byteSize, pitch, format) || !m_device)
		{
			Log::Write(LogLevel::Fail, u"fail: CreateTexture2D");
			Log::Write(LogLevel::Fail, kFailed);
			return 0;
		}
		auto record = std::make_unique<TextureData>();
		// No levels are passed, because acquire takes rows as tightly packed. The upload below
		// uses the caller's own pitch, which may be wider.
		record->texture = acquire({ ToPixel(format), width, height, 1, 1 }, {});
		if (!record->texture)
		{
			Log::Write(LogLevel::Fail, kFailed);
			return 0;
		}
		if (pixels) record->texture->uploadRect(0, 0, 0, width, height, pixels, int32_t(pitch));
		record->width = width;
		record->height = height;
		record->format = format;
		return store(std::move(record));
	}

	// The float pictures are packed rows, so each is one level from memory with a pitch of a row; an empty picture
	// is refused by the size check like a 0 x N memory texture.
	uint32_t CTextureD3D11::createFromFloatImage(const PixelGrid<Float4>& image)
	{
		return createFromMemory(int32_t(image.width()), int32_t(image.height()), image.data(), image.size_bytes(), image.stride(), TextureFormat::R32G32B32A32_Float);
	}

	uint32_t CTextureD3D11::createFromHalfImage(const PixelGrid<Half4>& image)
	{
		return createFromMemory(int32_t(image.width()), int32_t(image.height()), image.data(), image.size_bytes(), image.stride(), TextureFormat::R16G16B16A16_Float);
	}

	uint32_t CTextureD3D11::createFromGrayscaleFloat(const PixelGrid<float>& image)
	{
		return createFromMemory(int32_t(image.width()), int32_t(image.height()), image.data(), image.size_bytes(), image.stride(), TextureFormat::R32_Float);
	}

	// Makes a texture with a CPU copy, the shadow, that later updates write to before sending the
	// changed part to the GPU. It bypasses the pool, and release does not put its storage there
	// either.
	uint32_t CTextureD3D11::createDynamic(int32_t width, int32_t height, const void* pixels, uint64_t byteSize, uint32_t pitch, TextureFormat format)
	{
		if (pixels == nullptr && byteSize != 0)
		{
			Log::Write(LogLevel::Fail, kEmptySource);
			return 0;
		}
		if (!sizesValid(width, height, pixels, byteSize, pitch, format) || !m_device)
		{
			Log::Write(LogLevel::Fail, String(u"fail: CreateTexture2D D3D11_USAGE_STAGING. Error code: ") + kInvalidArg);
			Log::Write(LogLevel::Fail, kFailed);
			return 0;
		}
		const uint32_t bpp = BytesPerPixel(format);
		auto record = std::make_unique<TextureData>();
		// The shadow has tight rows and starts as zeros, so without a source the texture is
		// created from zeros.
		record->shadow.assign(size_t(width) * height * bpp, 0);
		if (pixels)
		{
			for (int32_t y = 0; y < height; ++y)
			{
				// Padding at the end of the source rows is dropped here. The later updates rely on
				// a shadow pitch of exactly width times bytes per pixel.
				std::memcpy(record->shadow.data() + size_t(y) * width * bpp, static_cast<const uint8_t*>(pixels) + uint64_t(y) * pitch, size_t(width) * bpp);
			}
		}
		record->texture = gpu::GpuTexture::Create({ ToPixel(format), width, height, 1, 1 }, { record->shadow.data() });
		if (!record->texture)
		{
			Log::Write(LogLevel::Fail, u"fail: CreateShaderResourceView");
			Log::Write(LogLevel::Fail, kFailed);
			return 0;
		}
		record->width = width;
		record->height = height;
		record->format = format;
		// This flag lets dynamicData hand the record out for updates and keeps release from
		// pooling the texture.
		record->isStatic = false;
		return store(std::move(record));
	}

	void CTextureD3D11::release(const uint32_t id)
	{
		// ID 0 is the shared null texture and is never released. An unknown ID is ignored, so
		// releasing one twice does nothing the second time unless the manager has given it out
		// again.
		if (id == 0 || !m_manager.contains(id)) return;
		// Holding the record here keeps it alive past the erase, so that its texture can still be
		// moved into the pool.
		const auto data = m_manager.get(id);
		m_manager.erase(id);
		// Static storage goes to the pool; dynamic textures keep their own (their shadow goes with them).
		if (data->isStatic) recycle(std::move(data->texture));
	}

	// [SECTION] queries and binding

	Size2 CTextureD3D11::getSize(const uint32_t id) const
	{
		// An ID without a record gives an empty size; the queries below answer it with false,
		// Unknown or null in the same way.
		const auto data = m_manager.get(id);
		return data ? Size2{ data->width, data->height } : Size2{};
	}

	bool CTextureD3D11::hasMipMaps(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data && data->mipmapped;
	}

	TextureFormat CTextureD3D11::getFormat(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data ? data->format : TextureFormat::Unknown;
	}

	const gpu::GpuTexture* CTextureD3D11::getGpuTexture(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data ? data->texture.get() : nullptr;
	}

	uint64_t CTextureD3D11::shadowBytes() const
	{
		uint64_t total = 0;
		// lastID is included in the range, and released IDs leave gaps that are skipped. Static
		// textures have an empty shadow and add nothing.
		for (uint32_t id = 0; id <= m_manager.lastID(); ++id)
		{
			if (m_manager.contains(id)) total += m_manager.get(id)->shadow.size();
		}
		return total;
	}

	void CTextureD3D11::setPS(const uint32_t slot, const uint32_t id)
	{
		if (!m_device) return;
		const gpu::GpuTexture* t = getGpuTexture(id);
		// An ID without a texture binds null to the slot. The sRGB flag follows the texture's own
		// format, and the test of t keeps isSrgb from being called on null.
		m_device->setTexture(gpu::Stage::Pixel, slot, t, t && t->isSrgb());
	}

	void CTextureD3D11::setVS(const uint32_t slot, const uint32_t id)
	{
		if (!m_device) return;
		const gpu::GpuTexture* t = getGpuTexture(id);
		m_device->setTexture(gpu::Stage::Vertex, slot, t, t && t->isSrgb());
	}

	void CTextureD3D11::unbindPS(const uint32_t slot)
	{
		if (m_device) m_device->setTexture(gpu::Stage::Pixel, slot, nullptr);
	}

	void CTextureD3D11::unbindVS(const uint32_t slot)
	{
		if (m_device) m_device->setTexture(gpu::Stage::Vertex, slot, nullptr);
	}

	// [SECTION] dynamic updates

	CTextureD3D11::TextureData* CTextureD3D11::dynamicData(const uint32_t id) const
	{
		// Gate for all the update methods: null for ID 0, an unknown ID or a static texture, so
		// none of these can be overwritten. The pointer is borrowed from the manager's record and
		// must not be kept beyond the release of the ID.
		if (id == 0 || !m_manager.contains(id)) return nullptr;
		TextureData* data = m_manager.get(id).get();
		return data->isStatic ? nullptr : data;
	}

	void CTextureD3D11::upload(TextureData& data, const Rect2& r)
	{
		const uint32_t bpp = BytesPerPixel(data.format);
		const size_t pitch = size_t(data.width) * bpp;
		// The rectangle must already lie inside the texture, as nothing is clipped here. For a
		// 64-pixel-wide RGBA8 texture the pitch is 256, so a rectangle at (3, 2) starts at byte 2
		// * 256 + 3 * 4 = 524.
		data.texture->uploadRect(0, r.x, r.y, r.width, r.height, data.shadow.data() + size_t(r.y) * pitch + size_t(r.x) * bpp, int32_t(pitch));
	}

	bool CTextureD3D11::fill(const uint32_t id, const void* pixels, const uint64_t byteSize, const uint32_t pitch, const TextureFormat format, bool)
	{
		TextureData* data = dynamicData(id);
		if (!data || !pixels || format != data->format || byteSize < uint64_t(pitch) * data->height) return false;
		const size_t row = size_t(data->width) * BytesPerPixel(format);
		// The shadow's pitch is one tight row: a source with rows further apart than that is refused, as a mapped
		// pitch smaller than the given one is.
		if (row < pitch || pitch < row) return false;
		// With both pitches equal, one copy moves all rows. The shadow is written before the
		// upload because the upload reads from it.
		std::memcpy(data->shadow.data(), pixels, row * data->height);
		upload(*data, { 0, 0, data->width, data->height });
		return true;
	}

	bool CTextureD3D11::fillColor(const uint32_t id, const void* pixel, const uint32_t bytesPerPixel, bool)
	{
		TextureData* data = dynamicData(id);
		if (!data || !pixel || bytesPerPixel != BytesPerPixel(data->format)) return false;
		// The step cannot be 0, since a dynamic texture is only created in a format with a known
		// pixel size, and the shadow holds a whole number of pixels, so the last copy ends exactly
		// at its end.
		for (size_t i = 0; i < data->shadow.size(); i += bytesPerPixel) std::memcpy(data->shadow.data() + i, pixel, bytesPerPixel);
		upload(*data, { 0, 0, data->width, data->height });
		return true;
	}

	bool CTextureD3D11::fillRegionColor(const uint32_t id, const void* pixel, const uint32_t bytesPerPixel, const Rect2& rect, bool)
	{
		TextureData* data = dynamicData(id);
		if (!data || !pixel || bytesPerPixel != BytesPerPixel(data->format)) return false;
		Rect2 r;
		// A rectangle wholly outside the texture counts as success with nothing changed, unlike in
		// mapFont and mapOutlineFont, which return false.
		if (!Clip(rect, data->width, data->height, r)) return true;
		const size_t pitch = size_t(data->width) * bytesPerPixel;
		for (int32_t y = r.y; y < r.y + r.height; ++y)
		{
			uint8_t* line = data->shadow.data() + size_t(y) * pitch;
			for (int32_t x = r.x; x < r.x + r.width; ++x) std::memcpy(line + size_t(x) * bytesPerPixel, pixel, bytesPerPixel);
		}
		upload(*data, r);
		return true;
	}

	bool CTextureD3D11::fillRegion(const uint32_t id, const void* pixels, const uint64_t byteSize, const uint32_t bytesPerPixel, const uint32_t pitch, const Rect2& rect, bool)
	{
		TextureData* data = dynamicData(id);
		// The test for a zero pitch protects the division of byteSize below.
		if (!data || !pixels || bytesPerPixel != BytesPerPixel(data->format) || pitch == 0) return false;
		// The source is a whole picture of the texture's size.
		if (pitch / bytesPerPixel != uint32_t(data->width) || byteSize / pitch != uint64_t(data->height)) return false;
		Rect2 r;
		if (!Clip(rect, data->width, data->height, r)) return true;
		const size_t row = size_t(data->width) * bytesPerPixel;
		for (int32_t y = r.y; y < r.y + r.height; ++y)
		{
			// Source and target use the same coordinates: a region at (10, 5) is read from (10, 5)
			// of the source picture. Only the row pitch differs, as the source may have a few
			// bytes of padding.
			std::memcpy(data->shadow.data() + size_t(y) * row + size_t(r.x) * bytesPerPixel,
				static_cast<const uint8_t*>(pixels) + uint64_t(y) * pitch + size_t(r.x) * bytesPerPixel, size_t(r.width) * bytesPerPixel);
		}
		upload(*data, r);
		return true;
	}

	// Converts a glyph bitmap to 8-bit alpha in the shadow and uploads the part that lies inside
	// the texture. The bits start at the top-left of the unclipped rect, with sourcePitch bytes
	// from row to row.
	bool CTextureD3D11::mapFont(const uint32_t id, const Rect2& rect, const uint8_t* bits, const uint32_t sourcePitch, const int32_t glyphFormat)
	{
		TextureData* data = dynamicData(id);
		if (!data)
		{
			Log::Write(LogLevel::Fail, u"failed: CTextureD3D11::mapFont() Texture usage が Dyanmic ではありません。");
			return false;
		}
		if (data->format != TextureFormat::A8_Unorm)
		{
			Log::Write(LogLevel::Fail, u"failed: CTextureD3D11::mapFont() TextureFormat が A8_Unorm ではありません。");
			return false;
		}
		Rect2 r;
		if (!bits || !Clip(rect, data->width, data->height, r)) return false;
		// The offset skips the glyph columns and rows cut off at the left and top: with rect.x =
		// -3, dx is 3 and source column 3 lands in column 0.
		const int32_t dx = r.x - rect.x, dy = r.y - rect.y;
		for (int32_t y = 0; y < r.height; ++y)
		{
			const uint8_t* src = bits + size_t(y + dy) * sourcePitch;
			// A8 has one byte per pixel, so the width serves as the pitch.
			uint8_t* dst = data->shadow.data() + size_t(r.y + y) * data->width + r.x;
			for (int32_t x = 0; x < r.width; ++x)
			{
				const int32_t sx = x + dx;
				switch (glyphFormat)
				{
				// One bit per pixel, highest bit first: column 10 is in byte 1 under the mask
				// 0x20.
				case 1: dst[x] = (src[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0; break;
				// One byte per pixel with levels 0 to 4, scaled to 0 to 255; level 2 becomes 127.
				// Larger values are cut to the top level, so the result cannot wrap.
				case 4: dst[x] = uint8_t(std::min(src[sx], uint8_t(4)) * 255 / 4); break;
				case 5: dst[x] = uint8_t(std::min(src[sx], uint8_t(16)) * 255 / 16); break;
				// Any other format value is read as levels 0 to 64, so 32 becomes 127.
				default: dst[x] = uint8_t(std::min(src[sx], uint8_t(64)) * 255 / 64); break;
				}
			}
		}
		upload(*data, r);
		return true;
	}

	// Copies a ready RGBA picture into the shadow; the pixels replace what was there and are not
	// blended. As in mapFont, the picture's origin is the top-left of the unclipped rect.
	bool CTextureD3D11::mapOutlineFont(const uint32_t id, const Rect2& rect, const Image& image)
	{
		TextureData* data = dynamicData(id);
		if (!data)
		{
			Log::Write(LogLevel::Fail, u"failed: CTextureD3D11::mapFont() Texture usage が Dyanmic ではありません。");
			return false;
		}
		if (data->format != TextureFormat::R8G8B8A8_Unorm)
		{
			Log::Write(LogLevel::Fail, u"failed: CTextureD3D11::mapOutlineFont() TextureFormat が R8G8B8A8_Unorm ではありません。");
			return false;
		}
		Rect2 r;
		if (!Clip(rect, data->width, data->height, r)) return false;
		const int32_t dx = r.x - rect.x, dy = r.y - rect.y;
		// Only the part of the rectangle that the image covers is written.
		r.width = std::min<int32_t>(r.width, int32_t(image.width()) - dx);
		r.height = std::min<int32_t>(r.height, int32_t(image.height()) - dy);
		// The sides can be negative here, when the clipping has cut off more than the image
		// covers: an image 8 wide with dx = 10 leaves -2.
		if (r.width <= 0 || r.height <= 0) return false;
		for (int32_t y = 0; y < r.height; ++y)
		{
			// The offset dx counts pixels on the image row, while the copy length and the shadow
			// offset are in bytes.
			std::memcpy(data->shadow.data() + (size_t(r.y + y) * data->width + r.x) * 4, image.row(uint32_t(y + dy)) + dx, size_t(r.width) * 4);
		}
		upload(*data, r);
		return true;
	}

	ServicePtr<IKelvoTexture> KelvoEngine::CreateTexture() { return MakeService<CTextureD3D11>{}; }
}
