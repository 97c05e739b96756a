// Textures as the application holds them: kvo::Texture and kvo::DynamicTexture are value objects over a shared
// texture handle (the last copy releases the texture), and TextureRegion is a texture, a UV rectangle and a
// drawing size, drawn through the sprite batcher.
// Threads: the application thread (the texture and sprite services' thread).
#pragma once

#include <memory>
#include <vector>
#include "Core/Interfaces/IKelvoTexture.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	class Image;
	struct TextureRegion;

	class Texture
	{
	public:
		using Handle = KelvoHandle<TextureTag>;

		// The null texture (ID 0).
		Texture();
		Texture(const Image& image, TextureKind kind = TextureKind::Plain);
		Texture(const std::vector<Image>& images, TextureKind kind);
		// Takes ownership of an ID the texture service made.
		explicit Texture(uint32_t id);

		uint32_t id() const { return m_handle->id(); }
		bool isEmpty() const { return id() == 0; }
		int32_t width() const;
		int32_t height() const;
		Size2 size() const;
		TextureFormat format() const;
		const TextureHandle& handle() const { return m_handle; }

		// The sub-rectangle (x, y, w, h) at its own size.
		TextureRegion operator()(double x, double y, double w, double h) const;
		// The whole texture drawn at the size (w, h).
		TextureRegion resize(double w, double h) const;
		// The texture tiled over the size (w, h) (with a wrapping sampler).
		TextureRegion map(double w, double h) const;

	protected:
		TextureHandle m_handle;
	};

	class DynamicTexture : public Texture
	{
	public:
		DynamicTexture() = default;
		// A dynamic texture of undefined contents.
		DynamicTexture(int32_t width, int32_t height, TextureFormat format = TextureFormat::R8G8B8A8_Unorm);

		// Replaces the whole texture by the image; an empty texture first becomes an RGBA8 dynamic texture of the
		// image's size. False when the texture is still empty or the sizes differ.
		bool fill(const Image& image);
		bool fillColor(const Color& color);
		bool fillRegionColor(const Color& color, const Rect2& rect);
	};

	struct TextureRegion
	{
		Texture texture;
		float uvRect[4] = { 0, 0, 1, 1 };   // left, top, right, bottom
		double size[2] = { 0, 0 };

		// Drawn with its top-left at (x, y), or centred at (x, y).
		bool draw(double x, double y, const Color& color = Color(255, 255, 255, 255)) const;
		bool drawAt(double x, double y, const Color& color = Color(255, 255, 255, 255)) const;
	};
}
