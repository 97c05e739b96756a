// The GPU layer on llvmpipe: context and limits, the packed-state decoders, formats and clears of every target
// format, orientation, reversed depth, blending, samplers, the present blit, and each GL trap the layer absorbs
// (clears under write masks, buffer bindings that GL keeps in the vertex array, incomplete one-level textures,
// texture and sampler sharing a unit, unchecked separable stages, silent GL errors).
#include <gtest/gtest.h>
#include <epoxy/gl.h>
#include <cmath>
#include "GLFixture.hpp"
#include "Graphics/GL/GpuPresenter.hpp"

using namespace kvo;
using namespace kvo::gpu;
using kvo::test::GLTest;

namespace
{
	// Position (x, y, z in clip space) and uv, at locations 0 and 1.
	const char* const kVS = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uvIn;
layout(location = 0) out vec2 uv;
void main() { uv = uvIn; gl_Position = vec4(position, 1.0); }
)";
	// One colour from pixel-stage uniform slot 0.
	const char* const kColourPS = R"(#version 450 core
layout(std140, binding = 14) uniform Colour { vec4 colour; };
layout(location = 0) out vec4 result;
void main() { result = colour; }
)";
	// Texture slot 0 and slot 1 side by side: left half of the quad reads slot 0, right half slot 1.
	const char* const kTexturePS = R"(#version 450 core
layout(binding = 0) uniform sampler2D t0;
layout(binding = 1) uniform sampler2D t1;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main() { result = uv.y < 100.0 ? texture(t0, uv) : texture(t1, uv - vec2(0.0, 200.0)); }
)";

	// Five tightly packed floats, 20 bytes: uv starts at byte 12, the offset the fixture's layout
	// gives for location 1. The draws pass sizeof(Vertex) as stride, so a new member has to be
	// reflected in the layout too.
	struct Vertex
	{
		float x, y, z, u, v;
	};

	// Builds the shared vertex stage, layout and buffers for a test and sets a neutral state:
	// blending and depth off. Tests then call target() to bind something to draw into and quad()
	// to draw, changing just the state they are about.
	class GpuLayerGLTest : public GLTest
	{
	protected:
		void SetUp() override
		{
			GLTest::SetUp();
			// An ASSERT that fails in the base SetUp returns from that function alone. Without
			// this check the lines below would go on to use a device that may not exist.
			if (HasFatalFailure()) return;
			vs = Compile(Stage::Vertex, kVS);
			colourPS = Compile(Stage::Pixel, kColourPS);
			layout = GpuVertexLayout::Create({ { 0, 3, VertexElement::Type::Float, 0, 0, false },
				{ 1, 2, VertexElement::Type::Float, 12, 0, false } }, *vs);
			ASSERT_TRUE(layout);
			// Corners are numbered top-left 0, top-right 1, bottom-left 2, bottom-right 3. Both
			// triangles, 0-1-2 and 2-1-3, run clockwise on screen, which is the front face the
			// decoded raster states use.
			const uint16_t indices[6] = { 0, 1, 2, 2, 1, 3 };
			indexBuffer = GpuBuffer::Create(BufferKind::Index, sizeof indices, indices);
			vertexBuffer = GpuBuffer::Create(BufferKind::Vertex, 4 * sizeof(Vertex));
			colourBuffer = GpuBuffer::Create(BufferKind::Uniform, 16);
			GpuDevice& d = Device();
			// Preset 1 has blending disabled and depth preset 0 neither tests nor writes, as the
			// decoder test checks. A quad therefore overwrites its pixels unless the test selects
			// another state.
			d.setBlendState(Preset::Blend[1]);
			d.setRasterizerState(Preset::Raster[2]);
			d.setDepthStencilState(Preset::DepthStencil[0]);
		}

		// A rectangle in clip space at depth z, uv 0..1 from its top-left corner.
		void quad(float left, float top, float right, float bottom, float z, const float rgba[4], const GpuShaderStage* ps = nullptr)
		{
			const Vertex v[4] = { { left, top, z, 0, 0 }, { right, top, z, 1, 0 }, { left, bottom, z, 0, 1 }, { right, bottom, z, 1, 1 } };
			// The same four-vertex buffer serves successive quads in one test. Discard mode
			// replaces its whole contents, so earlier vertices are not needed any more.
			vertexBuffer->write(0, v, sizeof v, WriteMode::Discard);
			// With a null colour the uniform buffer keeps its former contents; the texture tests
			// pass null because their pixel shader reads no uniform.
			if (rgba) colourBuffer->write(0, rgba, 16, WriteMode::Discard);
			GpuDevice& d = Device();
			d.setVertexStage(vs.get());
			d.setPixelStage(ps ? ps : colourPS.get());
			d.setLayout(layout.get());
			d.setVertexBuffer(0, vertexBuffer.get(), sizeof(Vertex));
			d.setIndexBuffer(indexBuffer.get(), false);
			d.setUniformBuffer(Stage::Pixel, 0, colourBuffer.get());
			d.drawIndexed(6, 0, 0);
		}

		// Besides creating the target, this binds it and sets a viewport of its full size, so the
		// next quad lands in it. The caller must hold the returned pointer while drawing. A failed
		// creation is recorded with EXPECT, since ASSERT cannot be used in a function that returns
		// a value.
		std::unique_ptr<GpuTarget> target(int32_t w, int32_t h, PixelFormat format = PixelFormat::RGBA8, bool depth = false)
		{
			auto t = GpuTarget::Create({ Texture(format, w, h) }, depth ? Texture(PixelFormat::D32FS8X24, w, h) : nullptr);
			EXPECT_TRUE(t);
			Device().setTarget(t.get());
			Device().setViewport(0, 0, w, h);
			return t;
		}

		std::unique_ptr<GpuShaderStage> vs;
		std::unique_ptr<GpuShaderStage> colourPS;
		std::unique_ptr<GpuVertexLayout> layout;
		std::unique_ptr<GpuBuffer> indexBuffer;
		std::unique_ptr<GpuBuffer> vertexBuffer;
		std::unique_ptr<GpuBuffer> colourBuffer;
	};

	const float kBlack[4] = { 0, 0, 0, 1 };
	const float kRed[4] = { 1, 0, 0, 1 };
	const float kGreen[4] = { 0, 1, 0, 1 };
}

TEST_F(GpuLayerGLTest, ASurfacelessContextIsOpenGL45CoreWithTheLimitsTheEngineNeeds)
{
	const GpuCaps& caps = Device().caps();
	// Searching backwards from position 0 can match at the very start alone, so this is a prefix
	// test: "4.5 (Core Profile)" passes, "OpenGL 4.5" does not.
	EXPECT_EQ(caps.version.rfind("4.5", 0), 0u) << caps.version;
	EXPECT_TRUE(caps.software) << caps.renderer;   // LIBGL_ALWAYS_SOFTWARE
	EXPECT_GE(caps.maxUniformBlockSize, 65536);
	EXPECT_GE(caps.maxTextureSize, 8192);
	ASSERT_FALSE(EglHeadlessContext::Devices().empty());
	EXPECT_FALSE(EglHeadlessContext::Devices()[0].description.empty());
}

TEST_F(GpuLayerGLTest, PackedStateWordsDecodeToTheGLStateOfEachPreset)
{
	// One packed word with the GL factors it must decode to. The alpha factors are zero for the
	// source and one for the destination in each row, which is why blended draws leave the
	// target's alpha alone.
	struct BlendRow { uint32_t word; bool enable; GLenum src, dst, op, srcA, dstA; };
	const BlendRow blends[] = {
		{ Preset::Blend[0], true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ZERO, GL_ONE },
		{ Preset::Blend[1], false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ZERO, GL_ONE },
		{ Preset::Blend[2], true, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD, GL_ZERO, GL_ONE },
		{ Preset::Blend[3], true, GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, GL_ZERO, GL_ONE },
		{ Preset::Blend[4], true, GL_ZERO, GL_SRC_COLOR, GL_FUNC_ADD, GL_ZERO, GL_ONE },
		{ Preset::Blend[5], true, GL_DST_COLOR, GL_SRC_COLOR, GL_FUNC_ADD, GL_ZERO, GL_ONE },
	};
	for (const auto& row : blends)
	{
		const BlendState s = BlendState::FromPacked(row.word);
		EXPECT_TRUE(s.valid);
		EXPECT_EQ(s.enable, row.enable) << std::hex << row.word;
		EXPECT_EQ(s.srcColor, row.src) << std::hex << row.word;
		EXPECT_EQ(s.dstColor, row.dst) << std::hex << row.word;
		EXPECT_EQ(s.opColor, row.op) << std::hex << row.word;
		EXPECT_EQ(s.srcAlpha, row.srcA);
		EXPECT_EQ(s.dstAlpha, row.dstA);
		EXPECT_EQ(s.opAlpha, static_cast<uint32_t>(GL_FUNC_ADD));
	}
	struct RasterRow { uint64_t word; bool wireframe, cull; GLenum face; };
	// In these six words a clear lowest bit goes with wireframe: 15 and 14 both cull back faces,
	// but 14 draws lines. The same holds for 11 and 10, and for 7 and 6.
	const RasterRow rasters[] = { { 15, false, true, GL_BACK }, { 11, false, true, GL_FRONT }, { 7, false, false, GL_BACK },
		{ 14, true, true, GL_BACK }, { 10, true, true, GL_FRONT }, { 6, true, false, GL_BACK } };
	for (const auto& row : rasters)
	{
		const RasterState s = RasterState::FromPacked(row.word);
		EXPECT_TRUE(s.valid);
		EXPECT_EQ(s.wireframe, row.wireframe) << row.word;
		EXPECT_EQ(s.cull, row.cull) << row.word;
		// With culling off the face has no effect on rendering, so its decoded value is left open.
		if (row.cull)
		{
			EXPECT_EQ(s.cullFace, row.face) << row.word;
		}
		EXPECT_EQ(s.frontFace, static_cast<uint32_t>(GL_CW));
	}
	const DepthStencilState off = DepthStencilState::FromPacked(Preset::DepthStencil[0]);
	const DepthStencilState on = DepthStencilState::FromPacked(Preset::DepthStencil[1]);
	EXPECT_TRUE(off.valid && on.valid);
	EXPECT_FALSE(off.depthTest || off.depthWrite || off.stencil);
	EXPECT_TRUE(on.depthTest && on.depthWrite);
	EXPECT_EQ(on.depthFunc, static_cast<uint32_t>(GL_GEQUAL));
	EXPECT_EQ(off.frontFunc, static_cast<uint32_t>(GL_ALWAYS));
	const DepthStencilState increment = DepthStencilState::FromPacked(0x1781781100070000ull);
	EXPECT_TRUE(increment.stencil);
	EXPECT_EQ(increment.frontPass, static_cast<uint32_t>(GL_INCR_WRAP));
	EXPECT_EQ(increment.backFail, static_cast<uint32_t>(GL_KEEP));
	const GLenum address[3] = { GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE };
	// The nine presets form a grid: i / 3 picks the address mode and i % 3 the filter. Preset 5,
	// for example, is mirrored repeat (5 / 3 = 1) with linear magnification and anisotropy 16 (5 %
	// 3 = 2).
	for (int i = 0; i < 9; ++i)
	{
		const SamplerState s = SamplerState::FromPacked(Preset::Sampler[i]);
		EXPECT_TRUE(s.valid);
		EXPECT_EQ(s.addressU, address[i / 3]) << i;
		EXPECT_EQ(s.addressV, address[i / 3]) << i;
		EXPECT_EQ(s.magFilter, i % 3 == 0 ? static_cast<uint32_t>(GL_NEAREST) : static_cast<uint32_t>(GL_LINEAR)) << i;
		EXPECT_EQ(s.maxAnisotropy, i % 3 == 2 ? 16.0f : 1.0f) << i;
	}
	// Words that cannot be decoded are reported through the valid flag. For blending that includes
	// zero, so a zeroed word does not pass as "blending off".
	EXPECT_FALSE(SamplerState::FromPacked(0x10990111).valid);
	EXPECT_FALSE(BlendState::FromPacked(0).valid);
}

TEST_F(GpuLayerGLTest, EveryTargetFormatClearsAndReadsBackItsValue)
{
	GpuDevice& d = Device();
	// An odd width and a check of the last pixel, (4, 2), make a wrong row stride or a partly
	// cleared target show up.
	auto rgba = target(5, 3);
	const float background[4] = { 11 / 255.0f, 22 / 255.0f, 33 / 255.0f, 1.0f };
	d.clearColour(*rgba, 0, background);
	EXPECT_EQ(rgba->readPixels()(4, 2), Color(11, 22, 33, 255));

	// The sRGB target is cleared with the colour raised to 2.2 and stores it encoded.
	auto srgb = target(5, 3, PixelFormat::RGBA8_SRGB);
	float raised[4];
	// Red: (11 / 255) ^ 2.2 is about 0.00099, which the sRGB encoding stores as 0.00099 * 12.92 *
	// 255 = 3.3, so byte 3. The 2.2 power and the sRGB curve differ, hence 3 here and not 11.
	for (int i = 0; i < 3; ++i) raised[i] = std::pow(background[i], 2.2f);
	raised[3] = 1.0f;
	d.clearColour(*srgb, 0, raised);
	EXPECT_EQ(srgb->readPixels()(0, 0), Color(3, 14, 27, 255));

	auto normal = target(2, 2, PixelFormat::RGB10A2);
	const float half[4] = { 0.5f, 0.5f, 0.5f, 0.0f };
	d.clearColour(*normal, 0, half);
	// Red occupies the low ten bits, green the next ten and alpha the top two. 0.5 * 1023 is
	// 511.5, which is stored as 512; alpha 0 leaves the top bits clear.
	const uint32_t packed = normal->readPacked1010102(0)[0];
	EXPECT_EQ(packed & 1023u, 512u);
	EXPECT_EQ((packed >> 10) & 1023u, 512u);
	EXPECT_EQ(packed >> 30, 0u);

	auto light = target(2, 2, PixelFormat::RGBA16F);
	// 2.5 lies above 1 and is exact in half floats, so an equal value read back shows that the
	// clear neither clamps nor rounds.
	const float hdr[4] = { 2.5f, 0.25f, 0, 1 };
	d.clearColour(*light, 0, hdr);
	EXPECT_EQ(light->readFloats(0, 4)[0], 2.5f);
	auto depthTarget = target(2, 2, PixelFormat::R32F);
	const float z[4] = { 0.375f, 0, 0, 0 };
	d.clearColour(*depthTarget, 0, z);
	// One channel per pixel, so element 3 is the last pixel of the 2 x 2 target.
	EXPECT_EQ(depthTarget->readFloats(0, 1)[3], 0.375f);

	// These targets have an empty colour list and depth alone. The tolerance is needed for the
	// 24-bit format, which cannot hold 0.5 exactly: its nearest step is about 3e-8 away.
	for (PixelFormat f : { PixelFormat::D24S8, PixelFormat::D32FS8X24 })
	{
		auto t = GpuTarget::Create({}, Texture(f, 3, 2));
		ASSERT_TRUE(t);
		d.clearDepthStencil(*t, 0.5f, 0);
		EXPECT_NEAR(t->readDepth()[5], 0.5f, 1e-6);
	}
}

TEST_F(GpuLayerGLTest, AShapeDrawnAtTheTopLeftLandsInRowZeroOfTheTarget)
{
	auto t = target(8, 8);
	Device().clearColour(*t, 0, kBlack);
	// Clip y = +1 is the top edge; the quad covers the top-left 2 x 2 pixels.
	quad(-1.0f, 1.0f, -0.5f, 0.5f, 0.0f, kRed);
	// On an 8-pixel target one pixel spans 0.25 of clip space, so the quad from -1 to -0.5 covers
	// columns 0 and 1. A target read upside down would put the red at (0, 7), which is why that
	// corner is checked as well.
	const Image image = t->readPixels();
	EXPECT_EQ(image(0, 0), Color(255, 0, 0, 255));
	EXPECT_EQ(image(1, 1), Color(255, 0, 0, 255));
	EXPECT_EQ(image(2, 2), Color(0, 0, 0, 255));
	EXPECT_EQ(image(0, 7), Color(0, 0, 0, 255));
}

TEST_F(GpuLayerGLTest, ReversedDepthKeepsTheNearerShapeWhateverTheDrawOrder)
{
	GpuDevice& d = Device();
	// Larger z is nearer: the clear value is 0 and the test is greater-or-equal. Far first, 0.8
	// passes over 0.2; near first, 0.2 fails against 0.8. Green at depth 0.8 is the result in both
	// orders.
	for (bool nearFirst : { false, true })
	{
		auto t = target(4, 4, PixelFormat::RGBA8, true);
		d.clearColour(*t, 0, kBlack);
		d.clearDepthStencil(*t, 0.0f, 0);
		d.setDepthStencilState(Preset::DepthStencil[1]);
		quad(-1, 1, 1, -1, nearFirst ? 0.8f : 0.2f, nearFirst ? kGreen : kRed);
		quad(-1, 1, 1, -1, nearFirst ? 0.2f : 0.8f, nearFirst ? kRed : kGreen);
		EXPECT_EQ(t->readPixels()(1, 1), Color(0, 255, 0, 255)) << nearFirst;
		EXPECT_NEAR(t->readDepth()[5], 0.8f, 1e-6);
		// Depth 0 (infinitely far) still passes against the clear value: nothing is clipped far away.
		auto far = target(4, 4, PixelFormat::RGBA8, true);
		d.clearColour(*far, 0, kBlack);
		d.clearDepthStencil(*far, 0.0f, 0);
		// 0 >= 0 passes because the comparison includes equality; a strict greater-than would lose
		// this quad.
		quad(-1, 1, 1, -1, 0.0f, kRed);
		EXPECT_EQ(far->readPixels()(2, 2), Color(255, 0, 0, 255));
		d.setDepthStencilState(Preset::DepthStencil[0]);
	}
}

TEST_F(GpuLayerGLTest, EachBlendPresetGivesItsFormulaOverAKnownDestination)
{
	// Destination (0.2, 0.4, 0.6, 0.5) in 8 bits, source (0.8, 0.5, 0.25) at alpha 0.5.
	const Color dst(51, 102, 153, 128);
	const float source[4] = { 0.8f, 0.5f, 0.25f, 0.5f };
	const double s[3] = { 0.8, 0.5, 0.25 }, a = 0.5;
	for (int preset = 0; preset < 6; ++preset)
	{
		auto t = target(2, 2);
		// Dividing a byte by 255 gives a float that an 8-bit target rounds back to the same byte,
		// so the destination is known exactly.
		const float clear[4] = { dst.r / 255.0f, dst.g / 255.0f, dst.b / 255.0f, dst.a / 255.0f };
		Device().clearColour(*t, 0, clear);
		Device().setBlendState(Preset::Blend[preset]);
		quad(-1, 1, 1, -1, 0, source);
		Device().setBlendState(Preset::Blend[1]);
		const Color got = t->readPixels()(1, 1);
		// Indexing from the red member reaches green and blue, so this depends on the three being
		// consecutive bytes in Color.
		const uint8_t* channels = &got.r;
		const double d[3] = { dst.r / 255.0, dst.g / 255.0, dst.b / 255.0 };
		for (int c = 0; c < 3; ++c)
		{
			double expected = 0;
			// Red for the presets, with s = 0.8 and d = 0.2: 0 gives 0.4 + 0.1 = 0.5, 1 gives 0.8,
			// 2 gives 0.6, 3 gives -0.2, 4 gives 0.16 and 5 gives 0.32. The doubling in preset 5
			// is the sum of d * s from both factors.
			switch (preset)
			{
			case 0: expected = s[c] * a + d[c] * (1 - a); break;
			case 1: expected = s[c]; break;
			case 2: expected = d[c] + s[c] * a; break;
			case 3: expected = d[c] - s[c] * a; break;
			case 4: expected = d[c] * s[c]; break;
			case 5: expected = 2 * d[c] * s[c]; break;
			}
			// An 8-bit target clamps the blend result, so preset 3's red of -0.2 is expected as 0.
			expected = std::clamp(expected, 0.0, 1.0) * 255.0;
			EXPECT_NEAR(channels[c], expected, 1.0) << "preset " << preset << " channel " << c;
		}
		// Alpha keeps the destination's, except with blending off.
		EXPECT_NEAR(got.a, preset == 1 ? 128 : dst.a, 1) << "preset " << preset;
	}
}

TEST_F(GpuLayerGLTest, EachSlotSamplesWithItsOwnSamplerOutsideZeroToOne)
{
	// 4 x 1 texels 10, 20, 30, 40 (red). At u = 1.125 (texel 4.5): wrap reads texel 0, mirror texel 3, clamp texel 3;
	// at u = -0.125: wrap texel 3, mirror texel 0, clamp texel 0.
	const Color texels[4] = { { 10, 0, 0, 255 }, { 20, 0, 0, 255 }, { 30, 0, 0, 255 }, { 40, 0, 0, 255 } };
	auto texture = Texture(PixelFormat::RGBA8, 4, 1, 1, texels);
	auto ps = Compile(Stage::Pixel, kTexturePS);
	struct Row { int preset; uint8_t right; uint8_t left; };
	// Presets 0, 3 and 6 are the nearest-filter entries of wrap, mirror and clamp. Nearest
	// filtering returns unmixed texels, so the reds can be compared exactly.
	const Row rows[] = { { 0, 10, 40 }, { 3, 40, 10 }, { 6, 40, 10 } };
	for (const Row& row : rows)
	{
		for (int slot = 0; slot < 2; ++slot)
		{
			auto t = target(2, 1);
			GpuDevice& d = Device();
			// The other slot holds the same texture under a sampler that would give different texels.
			d.setTexture(Stage::Pixel, 0, texture.get());
			d.setTexture(Stage::Pixel, 1, texture.get());
			d.setSampler(Stage::Pixel, static_cast<uint32_t>(slot), Preset::Sampler[row.preset]);
			// A wrap row gets clamp on the other slot, and the mirror and clamp rows get wrap
			// there. The two give swapped results (10 and 40), so a sampler applied to the wrong
			// slot fails the comparison.
			d.setSampler(Stage::Pixel, static_cast<uint32_t>(1 - slot), Preset::Sampler[row.preset == 0 ? 6 : 0]);
			// Pixel 0 at u = -0.125, pixel 1 at u = 1.125; v selects the slot (beyond 100 for slot 1).
			const float v = slot == 0 ? 0.5f : 200.5f;
			const Vertex vertices[4] = { { -1, 1, 0, -0.625f, v }, { 1, 1, 0, 1.625f, v }, { -1, -1, 0, -0.625f, v }, { 1, -1, 0, 1.625f, v } };
			// Written and drawn by hand because quad() fixes uv to 0..1, while this test needs
			// coordinates outside that range and a v that selects the slot.
			vertexBuffer->write(0, vertices, sizeof vertices, WriteMode::Discard);
			d.setVertexStage(vs.get());
			d.setPixelStage(ps.get());
			d.setLayout(layout.get());
			d.setVertexBuffer(0, vertexBuffer.get(), sizeof(Vertex));
			d.setIndexBuffer(indexBuffer.get(), false);
			d.drawIndexed(6, 0, 0);
			const Image image = t->readPixels();
			EXPECT_EQ(image(0, 0).r, row.left) << "preset " << row.preset << " slot " << slot;
			EXPECT_EQ(image(1, 0).r, row.right) << "preset " << row.preset << " slot " << slot;
		}
	}
}

TEST_F(GpuLayerGLTest, AOneLevelTextureIsCompleteUnderAMipFilter)
{
	const Color texel(200, 100, 50, 255);
	auto texture = Texture(PixelFormat::RGBA8, 1, 1, 1, &texel);
	auto ps = Compile(Stage::Pixel, kTexturePS);
	auto t = target(2, 2);
	Device().setTexture(Stage::Pixel, 0, texture.get());
	// GL samples an incomplete texture as opaque black. With a mipmapping filter, a texture that
	// has one level but claims more would count as incomplete, so getting the texel back shows
	// that its level range was limited.
	Device().setSampler(Stage::Pixel, 0, Preset::Sampler[1]);   // trilinear
	quad(-1, 1, 1, -1, 0, nullptr, ps.get());
	EXPECT_EQ(t->readPixels()(0, 0), texel);
}

TEST_F(GpuLayerGLTest, ClearsIgnoreTheDepthWriteMaskLeftByTheLastState)
{
	auto t = target(2, 2, PixelFormat::RGBA8, true);
	// A first value of 0.8 makes a dropped second clear visible: the readback would still be 0.8
	// instead of 0.25.
	Device().clearDepthStencil(*t, 0.8f, 0);
	Device().setDepthStencilState(0x1181180000070001ull);   // depth test only, no writes
	// GL applies the depth write mask to clears too, so the device has to open the mask for this
	// call and restore it afterwards; the draw below checks the second half.
	Device().clearDepthStencil(*t, 0.25f, 0);
	EXPECT_NEAR(t->readDepth()[0], 0.25f, 1e-6);
	// The state is still in effect afterwards: a draw does not write depth.
	quad(-1, 1, 1, -1, 0.9f, kRed);
	EXPECT_NEAR(t->readDepth()[0], 0.25f, 1e-6);
	EXPECT_EQ(t->readPixels()(0, 0), Color(255, 0, 0, 255));
}

TEST_F(GpuLayerGLTest, IndexAndVertexBuffersStayBoundWhenTheLayoutChanges)
{
	auto t = target(2, 2);
	Device().clearColour(*t, 0, kBlack);
	const Vertex v[4] = { { -1, 1, 0, 0, 0 }, { 1, 1, 0, 1, 0 }, { -1, -1, 0, 0, 1 }, { 1, -1, 0, 1, 1 } };
	vertexBuffer->write(0, v, sizeof v, WriteMode::Discard);
	colourBuffer->write(0, kGreen, 16, WriteMode::Discard);
	// The same elements as the fixture's layout, but a separate object, so switching to it binds a
	// different vertex array.
	auto other = GpuVertexLayout::Create({ { 0, 3, VertexElement::Type::Float, 0, 0, false },
		{ 1, 2, VertexElement::Type::Float, 12, 0, false } }, *vs);
	GpuDevice& d = Device();
	d.setVertexStage(vs.get());
	d.setPixelStage(colourPS.get());
	d.setUniformBuffer(Stage::Pixel, 0, colourBuffer.get());
	d.setLayout(layout.get());
	d.setIndexBuffer(indexBuffer.get(), false);
	d.setVertexBuffer(0, vertexBuffer.get(), sizeof(Vertex));
	// The layout changes after the buffers were set. GL records index and vertex buffer bindings
	// in the vertex array, so the device must carry them over to the new one or the draw would
	// find no buffers.
	d.setLayout(other.get());
	d.drawIndexed(6, 0, 0);
	EXPECT_EQ(t->readPixels()(1, 1), Color(0, 255, 0, 255));
}

TEST_F(GpuLayerGLTest, StagesThatDoNotAgreeOrAMissingStageDrawNothing)
{
	auto t = target(2, 2);
	Device().clearColour(*t, 0, kBlack);
	// Reads a vec3 at location 0 where the vertex stage writes a vec2. Its output is at least 1 in
	// each channel, so if the draw did happen the black target would turn white.
	auto wrongPS = Compile(Stage::Pixel, R"(#version 450 core
layout(location = 0) in vec3 uv;
layout(location = 0) out vec4 result;
void main() { result = vec4(uv, 1.0) + vec4(1.0); }
)");
	quad(-1, 1, 1, -1, 0, kRed, wrongPS.get());
	EXPECT_EQ(t->readPixels()(0, 0), Color(0, 0, 0, 255));
	EXPECT_TRUE(m_log.contains(LogLevel::Fail,
		u"GpuDevice: the vertex stage does not write the pixel stage's input \"uv\" (location 0)"));

	// The first draw lacks the pixel stage, the second has it back and lacks the vertex stage, so
	// both kinds of missing stage are tried on their own.
	Device().setPixelStage(nullptr);
	Device().drawIndexed(6, 0, 0);
	Device().setPixelStage(colourPS.get());
	Device().setVertexStage(nullptr);
	Device().drawIndexed(6, 0, 0);
	EXPECT_EQ(t->readPixels()(1, 1), Color(0, 0, 0, 255));
}

TEST_F(GpuLayerGLTest, AGLErrorReachesTheLogAndIsCounted)
{
	const uint32_t before = Device().errorCount();
	// In a core profile, binding a name that was not generated is an invalid operation. The
	// counter is read right afterwards, so the error has to reach the device before the call
	// returns.
	glBindTexture(GL_TEXTURE_2D, 0x7FFFFFF0u);   // a name never generated
	// Without this, the base TearDown would find one error more than expected and fail the test.
	acknowledgeErrors(1);
	EXPECT_EQ(Device().errorCount(), before + 1);
	ASSERT_FALSE(m_log.lines().empty());
	EXPECT_EQ(m_log.lines().back().level, LogLevel::Fail);
	EXPECT_EQ(ToUTF8(m_log.lines().back().text).rfind("GL: ", 0), 0u);
	// The raw calls changed the texture binding without the device knowing, so its mirror is
	// dropped after the binding is cleared.
	glBindTexture(GL_TEXTURE_2D, 0);
	Device().invalidate();
}

TEST_F(GpuLayerGLTest, ThePresentBlitFlipsRowsAndKeepsStoredBytesIntoAnSRGBFramebuffer)
{
	auto back = target(4, 4);
	// A middle grey is needed to catch an unwanted conversion: encoding 128 as sRGB would store
	// 188, while the 0 and 255 of the red marker come out the same either way.
	const float grey[4] = { 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1 };
	Device().clearColour(*back, 0, grey);
	quad(-1, 1, -0.5f, 0.5f, 0, kRed);   // marker at the top-left
	// An sRGB texture target takes the place of a window's framebuffer, so the result can be read
	// back.
	auto window = GpuTarget::Create({ Texture(PixelFormat::RGBA8_SRGB, 4, 4) }, nullptr);
	ASSERT_TRUE(window);
	GpuPresenter presenter(Context());
	presenter.blitInto(*back, window->framebuffer(), { 4, 4 });
	const Image shown = window->readPixels();
	// A window's framebuffer has row 0 at the bottom: the marker arrives in its last row.
	EXPECT_EQ(shown(0, 3), Color(255, 0, 0, 255));
	EXPECT_EQ(shown(0, 0), Color(128, 128, 128, 255));
	EXPECT_EQ(shown(3, 3), Color(128, 128, 128, 255));
	// Unlike the blit, a capture keeps row 0 at the top, so the marker stays at (0, 0).
	EXPECT_EQ(presenter.capture(*back)(0, 0), Color(255, 0, 0, 255));
	EXPECT_EQ(presenter.present(*back), PresentResult::NoWindow);
}

TEST_F(GpuLayerGLTest, AnSRGBTargetAlsoReadsAsItsStoredBytesThroughTheRawView)
{
	auto scene = target(2, 2, PixelFormat::RGBA8_SRGB);
	const float half[4] = { 0.5f, 0.5f, 0.5f, 1 };
	Device().clearColour(*scene, 0, half);
	const uint8_t stored = scene->readPixels()(0, 0).r;
	// Linear 0.5 encodes to 1.055 * 0.5 ^ (1 / 2.4) - 0.055 = 0.735, or about 188 of 255.
	EXPECT_NEAR(stored, 188, 1);
	auto ps = Compile(Stage::Pixel, kTexturePS);
	for (bool raw : { false, true })
	{
		auto t = target(2, 2);
		// The last argument picks the view. The normal one decodes 188 back to linear 0.5, which
		// the plain target stores as 128; the raw one passes the byte through unchanged.
		Device().setTexture(Stage::Pixel, 0, scene->colour(0).get(), raw);
		Device().setSampler(Stage::Pixel, 0, Preset::Sampler[6]);
		quad(-1, 1, 1, -1, 0, nullptr, ps.get());
		EXPECT_NEAR(t->readPixels()(1, 1).r, raw ? stored : 128, 1) << raw;
	}
}
