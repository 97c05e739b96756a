// The application's texture objects over the texture service, and texture regions drawn by the sprite batcher.
// Application thread.
#include "Graphics/Texture.hpp"

#include "Core/Interfaces/IKelvoProfiler.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/KelvoEngine.hpp"
#include "Image/Image.hpp"

namespace kvo
{
	namespace
	{
		// Looked up again on each use and null when there is no service, so the code here tests
		// the result and falls back to ID 0, an empty size, Unknown or false.
		IKelvoTexture* Service() { return KelvoEngine::GetTexture(); }

		// The churn guard counts a texture made from one image and a dynamic texture, whether or not the creation
		// succeeded. A texture from a prepared chain of levels is not counted: such chains are made once, at start.
		uint32_t Counted(const uint32_t id)
		{
			if (IKelvoProfiler* profiler = KelvoEngine::GetProfiler()) profiler->countCreation();
			return id;
		}
	}

	Texture::Texture()
		: m_handle(Handle::Make(0))
	{
	}

	Texture::Texture(const uint32_t id)
		: m_handle(Handle::Make(id))
	{
	}

	Texture::Texture(const Image& image, const TextureKind kind)
		: Texture(Counted(Service() ? Service()->createFromImage(image, kind) : 0))
	{
	}

	Texture::Texture(const std::vector<Image>& images, const TextureKind kind)
		: Texture(Service() ? Service()->createFromImageChain(images, kind) : 0)
	{
	}

	Size2 Texture::size() const { return Service() ? Service()->getSize(id()) : Size2{}; }
	int32_t Texture::width() const { return size().width; }
	int32_t Texture::height() const { return size().height; }
	TextureFormat Texture::format() const { return Service() ? Service()->getFormat(id()) : TextureFormat::Unknown; }

	TextureRegion Texture::operator()(double x, double y, double w, double h) const
	{
		// A side that is not positive divides by 1, so the UVs stay finite. On a 256x128 texture,
		// (64, 32, 64, 32) gives the UVs 0.25, 0.25, 0.5, 0.5 and the size 64x32.
		const Size2 s = size();
		const double W = s.width > 0 ? s.width : 1, H = s.height > 0 ? s.height : 1;
		return { *this, { float(x / W), float(y / H), float((x + w) / W), float((y + h) / H) }, { w, h } };
	}

	TextureRegion Texture::resize(double w, double h) const
	{
		return { *this, { 0, 0, 1, 1 }, { w, h } };
	}

	TextureRegion Texture::map(double w, double h) const
	{
		// The UVs may pass 1: a 64-pixel-wide texture mapped over a width of 256 gets a right edge
		// of 4, which is four repeats.
		const Size2 s = size();
		const double W = s.width > 0 ? s.width : 1, H = s.height > 0 ? s.height : 1;
		return { *this, { 0, 0, float(w / W), float(h / H) }, { w, h } };
	}

	DynamicTexture::DynamicTexture(int32_t width, int32_t height, TextureFormat format)
	{
		// The base constructor has already set the null handle, so without a service the object
		// stays a valid empty texture.
		if (Service()) m_handle = Handle::Make(Counted(Service()->createDynamic(width, height, nullptr, 0, 0, format)));
	}

	bool DynamicTexture::fill(const Image& image)
	{
		if (!Service()) return false;
		// The assignment gives this object a new handle; copies made while it was empty keep the
		// null one.
		if (isEmpty() && !image.isEmpty())
		{
			*this = DynamicTexture(int32_t(image.width()), int32_t(image.height()));
		}
		if (isEmpty()) return false;
		return Service()->fill(id(), image.data(), uint64_t(image.num_pixels()) * 4, image.width() * 4, TextureFormat::R8G8B8A8_Unorm, true);
	}

	bool DynamicTexture::fillColor(const Color& color)
	{
		// The colour is passed as four raw bytes with no conversion, so the service refuses a
		// texture whose pixels are not four bytes wide.
		return Service() && Service()->fillColor(id(), &color, 4, true);
	}

	bool DynamicTexture::fillRegionColor(const Color& color, const Rect2& rect)
	{
		return Service() && Service()->fillRegionColor(id(), &color, 4, rect, true);
	}

	bool TextureRegion::draw(double x, double y, const Color& color) const
	{
		IKelvoSprite* sprite = KelvoEngine::GetSprite();
		return sprite && sprite->drawTexturedQuad(texture, float(x), float(y), float(x + size[0]), float(y + size[1]), uvRect, color);
	}

	bool TextureRegion::drawAt(double x, double y, const Color& color) const
	{
		// Half the drawing size is taken off, not half the texture's: a 100x40 region centred at
		// (200, 100) starts at (150, 80).
		return draw(x - size[0] / 2, y - size[1] / 2, color);
	}
}
