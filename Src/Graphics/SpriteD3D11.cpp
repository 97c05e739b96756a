// The sprite service: start-up (layout, engine textures, GPU buffers) and the flush that replays the batch on the
// GPU layer. Application thread (init on the window thread).
//   [SECTION] start-up
//   [SECTION] textured draws
//   [SECTION] flush
#include "Graphics/SpriteD3D11.hpp"

#include <cstring>
#include "Base/FileArchive.hpp"
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "Core/Interfaces/IKelvoInputLayout.hpp"
#include "Core/Interfaces/IKelvoProfiler.hpp"
#include "Core/Interfaces/IKelvoShader.hpp"
#include "Core/KelvoEngine.hpp"
#include "Image/Image.hpp"

namespace kvo
{
	// Builds two rows of four floats, one for x and one for y, with the constant terms in rows[2]
	// and rows[6]. A width or height of zero or less counts as 1, so the division stays defined.
	// With the identity transform and an 800 by 600 target, x = 400 gives 400 * 2 / 800 - 1 = 0.
	void SpriteClipMatrix(const float m[6], int32_t width, int32_t height, float rows[8])
	{
		// x' = x * 2 / W - 1 and y' = 1 - (y - 1/256) * 2 / H after the 2D transform. The 1/256-pixel lift makes a
		// horizontal edge exactly through pixel centres fill the row above it (1/512 is too small for llvmpipe).
		const double sx = 2.0 / (width > 0 ? width : 1), sy = 2.0 / (height > 0 ? height : 1);
		rows[0] = float(m[0] * sx);
		rows[1] = float(m[2] * sx);
		rows[2] = float(m[4] * sx - 1.0);
		rows[3] = 0;
		// The y coefficients are negated because pixel y grows downwards and clip y upwards.
		rows[4] = float(-m[1] * sy);
		rows[5] = float(-m[3] * sy);
		rows[6] = float(1.0 - (m[5] - 1.0 / 256.0) * sy);
		rows[7] = 0;
	}

	// [SECTION] start-up

	CSpriteD3D11T::CSpriteD3D11T(String archive)
		: m_archive(std::move(archive))
	{
	}

	CSpriteD3D11T::~CSpriteD3D11T() = default;

	bool CSpriteD3D11T::loadTextures()
	{
		const FileArchive archive(m_archive);
		if (!archive.isLoaded())
		{
			Log::Write(LogLevel::Fail, u"テクスチャアセットが見つかりませんでした。");
			return false;
		}
		const auto load = [&](std::initializer_list<const char16_t*> names, std::vector<Image>& images) {
			for (const char16_t* name : names)
			{
				ArchivedFileReader reader = archive.getReader(name);
				images.emplace_back(reader, ImageFormat::Unknown);
				// The first image that fails to decode stops the load. The partial list is then
				// never made into a texture, so the isEmpty checks below catch a bad image as well
				// as a failed texture creation.
				if (images.back().isEmpty()) return false;
			}
			return true;
		};
		std::vector<Image> circles;
		if (load({ u"circle128.png", u"circle64.png", u"circle32.png", u"circle16.png", u"circle8.png", u"circle4.png" }, circles))
		{
			// The archive list ends at circle4, so the two smallest mip levels are made here as
			// solid white.
			circles.emplace_back(2, 2, Color(255, 255, 255, 255));
			circles.emplace_back(1, 1, Color(255, 255, 255, 255));
			m_circle = Texture(circles, TextureKind::Mipmapped);
		}
		if (m_circle.isEmpty())
		{
			Log::Write(LogLevel::Fail, u"円テクスチャが見つかりませんでした。");
			return false;
		}
		std::vector<Image> shadows;
		if (load({ u"box-shadow256.png", u"box-shadow128.png", u"box-shadow64.png", u"box-shadow32.png", u"box-shadow16.png", u"box-shadow8.png" }, shadows))
		{
			m_boxShadow = Texture(shadows, TextureKind::Mipmapped);
		}
		if (m_boxShadow.isEmpty())
		{
			Log::Write(LogLevel::Fail, u"Box-shadow テクスチャが見つかりませんでした。");
			return false;
		}
		return true;
	}

	bool CSpriteD3D11T::init(gpu::GpuDevice* device)
	{
		m_device = device;
		IKelvoShader* shader = KelvoEngine::GetShader();
		IKelvoInputLayout* layouts = KelvoEngine::GetInputLayout();
		if (!shader || !layouts) return false;
		// The offsets 0, 8 and 16 must match SpriteVertex: two position floats, two texture
		// coordinate floats, then four colour bytes. The flush binds this one layout for all
		// shader kinds, though it is created against the "Sprite" vertex shader.
		const std::vector<InputElementDesc> elements = {
			{ "POSITION", 0, InputFormat::R32G32_FLOAT, 0, 0, 0, 0 },
			{ "TEXCOORD", 0, InputFormat::R32G32_FLOAT, 0, 8, 0, 0 },
			{ "COLOR", 0, InputFormat::R8G8B8A8_UNORM, 0, 16, 0, 0 },
		};
		const VertexShaderHandle vs = shader->getVertexShader(u"Sprite");
		m_layout = vs ? layouts->create(elements, vs->id()) : 0;
		if (m_layout == 0) return false;
		if (!loadTextures()) return false;
		// Must follow loadTextures, since Ref copies the ID and handle as they are at this moment.
		m_batch.setEngineTextures(Ref(m_circle), Ref(m_boxShadow));
		m_vertexBuffer = gpu::GpuBuffer::Create(gpu::BufferKind::Vertex, kVertexBufferBytes);
		m_indexBuffer = gpu::GpuBuffer::Create(gpu::BufferKind::Index, kIndexBufferBytes);
		m_constants = gpu::GpuBuffer::Create(gpu::BufferKind::Uniform, sizeof m_constantData);
		if (!m_vertexBuffer || !m_indexBuffer || !m_constants) return false;
		m_vertexPos = m_indexPos = 0;
		m_batch.reset();
		return true;
	}

	void CSpriteD3D11T::getTransform(float m[6]) const { std::memcpy(m, m_batch.getTransform(), 6 * sizeof(float)); }
	void CSpriteD3D11T::getShaderParams(float p[4]) const { std::memcpy(p, m_batch.getShaderParams(), 4 * sizeof(float)); }

	// [SECTION] textured draws

	SpriteTexture CSpriteD3D11T::Ref(const Texture& texture)
	{
		// The A8 format marks a glyph atlas, which makes the batch choose the Font shaders. The
		// handle becomes the batch's keep-alive reference.
		return { texture.id(), texture.format() == TextureFormat::A8_Unorm, texture.handle() };
	}

	// Fills two entries in turn, so the returned reference holds until the second following call
	// or the next flush. The entry also owns a reference to the texture, so the raw pointer kept
	// as its key cannot be reused by another texture while the entry lives.
	const SpriteTexture& CSpriteD3D11T::remember(const Texture& texture)
	{
		Recent& entry = m_recent[m_recentNext];
		m_recentNext ^= 1;
		entry.handle = texture.handle().get();
		entry.texture = Ref(texture);
		return entry.texture;
	}

	bool CSpriteD3D11T::drawTexturedQuad(const Texture& texture, float l, float t, float r, float b, const float uv[4], Color c)
	{
		return m_batch.drawTexturedQuad(view(texture), l, t, r, b, uv, c);
	}

	bool CSpriteD3D11T::drawTexturedQuadCorners(const Texture& texture, const Float2 p[4], const float uv[4], Color c)
	{
		return m_batch.drawTexturedQuadCorners(view(texture), p, uv, c);
	}

	bool CSpriteD3D11T::drawTexturedMeshRange(const Texture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
		size_t indexCount, size_t firstIndex, size_t count, const Float2* offset, const Color* color)
	{
		return m_batch.drawTexturedMeshRange(view(texture), vertices, vertexCount, indices, indexCount, firstIndex, count, offset, color);
	}

	bool CSpriteD3D11T::drawTexturedMesh(const Texture& texture, const SpriteVertex* vertices, size_t vertexCount, const uint16_t* indices,
		size_t indexCount, const Float2* offset, const Color* color)
	{
		return m_batch.drawTexturedMesh(view(texture), vertices, vertexCount, indices, indexCount, offset, color);
	}

	// [SECTION] flush

	void CSpriteD3D11T::bindShaders(const SpriteShaderKind kind, const bool stencil)
	{
		// With stencil off, Sprite and Font differ only in the pixel shader; with it on, both bind
		// the same pair.
		IKelvoShader* shader = KelvoEngine::GetShader();
		switch (kind)
		{
		case SpriteShaderKind::Shape:
			shader->setVertexShader(stencil ? u"ShapeStencil" : u"Shape");
			shader->setPixelShader(stencil ? u"ShapeStencil" : u"Shape");
			break;
		case SpriteShaderKind::Sprite:
			shader->setVertexShader(stencil ? u"SpriteStencil" : u"Sprite");
			shader->setPixelShader(stencil ? u"SpriteStencil" : u"Sprite");
			break;
		case SpriteShaderKind::Font:
			shader->setVertexShader(stencil ? u"SpriteStencil" : u"Sprite");
			shader->setPixelShader(stencil ? u"SpriteStencil" : u"Font");
			break;
		}
	}

	void CSpriteD3D11T::writeConstants()
	{
		// Discard drops the old contents, so the whole array is sent even when only the transform
		// or the parameters changed. Draws already issued keep the values they were given.
		m_constants->write(0, m_constantData, sizeof m_constantData, gpu::WriteMode::Discard);
	}

	void CSpriteD3D11T::flush()
	{
		// The frame's textures are let go with the batch's keep-alive list.
		m_recent[0] = m_recent[1] = Recent{};
		// An empty batch is not reset, so state commands recorded so far stay in the list and are
		// replayed by the next flush that has vertices.
		if (m_batch.isEmpty() || !m_device) return;
		gpu::GpuDevice& d = *m_device;
		IKelvoTexture* textures = KelvoEngine::GetTexture();
		KelvoEngine::GetInputLayout()->set(m_layout);
		d.setUniformBuffer(gpu::Stage::Vertex, 0, m_constants.get());
		d.setVertexBuffer(0, m_vertexBuffer.get(), sizeof(SpriteVertex), 0);
		d.setIndexBuffer(m_indexBuffer.get(), false);
		const Resolution size = KelvoEngine::GetGraphics()->getRenderSize();
		m_width = size.width;
		m_height = size.height;

		const auto& segments = m_batch.segments();
		size_t nextSegment = 0;
		uint32_t startIndex = 0;
		int32_t baseVertex = 0;
		uint32_t draws = 0;
		float transform[6];
		std::memcpy(transform, m_batch.getTransform(), sizeof transform);
		bool stencil = false;
		for (const SpriteCommand& c : m_batch.commands())
		{
			switch (c.type)
			{
			case SpriteCommandType::UploadSegment:
			{
				if (nextSegment >= segments.size()) break;
				const SpriteSegment& s = segments[nextSegment++];
				// A segment ends where the next one starts, or at the batch totals for the last.
				// With starts at vertices 0 and 32768 and 40000 in total, the second holds 7232.
				const SpriteSegment end = nextSegment < segments.size() ? segments[nextSegment] : SpriteSegment{ m_batch.vertexCount(), m_batch.indexCount() };
				const uint32_t vertices = end.firstVertex - s.firstVertex, indices = end.firstIndex - s.firstIndex;
				const uint32_t vertexCapacity = kVertexBufferBytes / sizeof(SpriteVertex), indexCapacity = kIndexBufferBytes / 2;
				gpu::WriteMode vertexMode = gpu::WriteMode::NoOverwrite, indexMode = gpu::WriteMode::NoOverwrite;
				// The buffers are filled front to back. NoOverwrite promises not to touch ranges
				// that earlier draws may still read; when a segment does not fit, writing restarts
				// at 0 with Discard, which supplies fresh storage. Segments are not split, so each
				// buffer must hold at least a full one: 32768 vertices or 262144 indices. The two
				// positions wrap independently.
				if (m_vertexPos + vertices > vertexCapacity) { m_vertexPos = 0; vertexMode = gpu::WriteMode::Discard; }
				if (m_indexPos + indices > indexCapacity) { m_indexPos = 0; indexMode = gpu::WriteMode::Discard; }
				if (vertices) m_vertexBuffer->write(m_vertexPos * sizeof(SpriteVertex), m_batch.vertices() + s.firstVertex, vertices * sizeof(SpriteVertex), vertexMode);
				if (indices) m_indexBuffer->write(m_indexPos * 2, m_batch.indices() + s.firstIndex, indices * 2, indexMode);
				// Indices in the batch count from the segment's first vertex, so the draw adds
				// this base: with the segment written at vertex 5000, index 3 reads vertex 5003.
				baseVertex = int32_t(m_vertexPos);
				startIndex = m_indexPos;
				m_vertexPos += vertices;
				m_indexPos += indices;
				break;
			}
			case SpriteCommandType::Draw:
				d.drawIndexed(c.count, startIndex, baseVertex);
				// Draw commands carry only a count, so their indices must lie in command order
				// without gaps. Starting at 100, draws of 6 and 12 indices begin at 100 and 106.
				startIndex += c.count;
				++draws;
				break;
			case SpriteCommandType::Transform:
				std::memcpy(transform, c.transform, sizeof transform);
				SpriteClipMatrix(transform, m_width, m_height, m_constantData);
				writeConstants();
				break;
			case SpriteCommandType::ShaderParams:
				// The parameters occupy floats 8 to 11, behind the two matrix rows.
				std::memcpy(m_constantData + 8, c.params, sizeof c.params);
				writeConstants();
				break;
			case SpriteCommandType::Blend: d.setBlendState(c.blend); break;
			case SpriteCommandType::Rasterizer: d.setRasterizerState(c.word); break;
			case SpriteCommandType::DepthStencil:
				// Kept for bindShaders, which reads it only at a Shaders command, so a
				// depth-stencil change affects the shader variant from the next such command on.
				stencil = ((c.word >> 36) & 0xF) != 0;
				d.setDepthStencilState(c.word);
				break;
			case SpriteCommandType::StencilReference: d.setStencilReference(c.reference); break;
			case SpriteCommandType::Sampler: d.setSampler(gpu::Stage::Pixel, c.sampler.slot, c.sampler.state); break;
			case SpriteCommandType::Texture: textures->setPS(c.texture.slot, c.texture.id); break;
			case SpriteCommandType::Shaders: bindShaders(c.kind, stencil); break;
			case SpriteCommandType::None: break;
			}
		}
		// Only after the loop, because it empties the arrays being read and releases the textures
		// the draws use.
		m_batch.reset();
		m_lastDrawCalls = draws;
		// Statistic 0: the 2D draw calls of the frame.
		if (IKelvoProfiler* profiler = KelvoEngine::GetProfiler()) profiler->addStatistic(0, draws);
	}

	ServicePtr<IKelvoSprite> KelvoEngine::CreateSprite() { return MakeService<CSpriteD3D11T>{}; }
}
