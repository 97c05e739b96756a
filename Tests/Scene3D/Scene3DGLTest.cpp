// The mesh service and the 3D scene on llvmpipe through the started graphics service (320 x 240, headless): mesh
// refusals and refills with their lines, the tool's two boxes as twelve textured subsets (each face texel shown
// at half its value under ambient 0.5, the background exact where nothing is drawn), lights and fog against a CPU
// evaluation, reversed depth, instancing, reduced scene resolution, forward geometry tested against the deferred
// depth, degenerate cameras, an unchanged frame taking the last picture (and every change drawing anew), and three
// golden views. Goldens live in Tests/Scene3D/Goldens; remake them after a deliberate change with
// KELVO_REGENERATE_GOLDENS=1 and look at every picture before committing. A failing comparison writes
// <name>.actual.png and <name>.diff.png into "golden-failures" beside the build.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include "Common/CurrentDir.hpp"
#include "Common/GLEngine.hpp"
#include "Common/Golden.hpp"
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"
#include "Core/Interfaces/IKelvoFullScreenTriangle.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/Interfaces/IKelvoModel.hpp"
#include "Core/KelvoEngine.hpp"
#include "Graphics/D3D11.hpp"
#include "Graphics/Texture.hpp"
#include "Image/Image.hpp"
#include "Scene3D/Mesh.hpp"
#include "Scene3D/MeshD3D11.hpp"
#include "Scene3D/Primitive.hpp"
#include "Scene3D/SceneD3D11.hpp"

using namespace kvo;

namespace
{
	constexpr int32_t kWidth = 320, kHeight = 240;
	const Color kBackground(11, 22, 33, 255);

	// The executable's one started engine, with the mesh service and the 3D scene at hand.
	struct Engine : test::GLEngine
	{
		Engine()
			: GLEngine({ .width = kWidth, .height = kHeight })
		{
		}
		void begin() { GLEngine::begin(ColorF(kBackground)); }
		// Renders what was recorded since begin() and reads the back buffer.
		Image frame() { return render(); }
		CMeshD3D11* meshes = static_cast<CMeshD3D11*>(KelvoEngine::GetMesh());
		CSceneD3D11* scene = static_cast<CSceneD3D11*>(KelvoEngine::GetScene());
	};

	Engine& E() { return test::SharedGLEngine<Engine>::Get(); }

	// The tool's geometry: a box of half-size 2 seen from outside and one of half-size 20 seen from inside (inward
	// normals, triangles the other way round), faces in cube-map order +X, -X, +Y, -Y, +Z, -Z.
	MeshData ToolCube()
	{
		const float corner[6][4][3] = {
			{ { 1, 1, -1 }, { 1, 1, 1 }, { 1, -1, -1 }, { 1, -1, 1 } },
			{ { -1, 1, 1 }, { -1, 1, -1 }, { -1, -1, 1 }, { -1, -1, -1 } },
			{ { 1, 1, -1 }, { -1, 1, -1 }, { 1, 1, 1 }, { -1, 1, 1 } },
			{ { 1, -1, 1 }, { -1, -1, 1 }, { 1, -1, -1 }, { -1, -1, -1 } },
			{ { 1, 1, 1 }, { -1, 1, 1 }, { 1, -1, 1 }, { -1, -1, 1 } },
			{ { -1, 1, -1 }, { 1, 1, -1 }, { -1, -1, -1 }, { 1, -1, -1 } },
		};
		const float normal[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
		const Float2 uv[4] = { { 1, 0 }, { 0, 0 }, { 1, 1 }, { 0, 1 } };
		MeshData data;
		for (uint32_t p = 0; p < 2; ++p)
		{
			const float s = p == 0 ? 2.0f : 20.0f, n = p == 0 ? 1.0f : -1.0f;
			for (uint32_t k = 0; k < 6; ++k)
			{
				for (uint32_t j = 0; j < 4; ++j)
				{
					data.vertices.push_back({ { s * corner[k][j][0], s * corner[k][j][1], s * corner[k][j][2] },
						{ n * normal[k][0], n * normal[k][1], n * normal[k][2] }, uv[j] });
				}
				const uint32_t b = 4 * (k + 6 * p);
				if (p == 0) data.indices.insert(data.indices.end(), { b, b + 1, b + 2, b + 2, b + 1, b + 3 });
				else data.indices.insert(data.indices.end(), { b + 2, b + 1, b, b + 3, b + 1, b + 2 });
			}
		}
		return data;
	}

	// Face k's picture: four flat quadrants (top-left, top-right, bottom-left, bottom-right) of its own colours.
	Color Quadrant(int32_t face, int32_t q)
	{
		const Color base[6] = { { 192, 192, 192 }, { 128, 128, 128 }, { 143, 188, 143 }, { 144, 238, 144 }, { 100, 149, 237 }, { 95, 158, 160 } };
		const Color b = base[face];
		switch (q)
		{
		case 0: return b;
		case 1: return Color(uint8_t(255 - b.r), uint8_t(b.g / 2), uint8_t(b.b), 255);
		case 2: return Color(uint8_t(b.r / 2), uint8_t(b.g), uint8_t(255 - b.b), 255);
		default: return Color(uint8_t(40 + face * 30), 230, uint8_t(200 - face * 30), 255);
		}
	}

	Image FacePicture(int32_t face)
	{
		Image image(512, 512);
		for (uint32_t y = 0; y < 512; ++y)
			for (uint32_t x = 0; x < 512; ++x) image(x, y) = Quadrant(face, (y >= 256 ? 2 : 0) + (x >= 256 ? 1 : 0));
		return image;
	}

	struct ToolScene
	{
		DynamicMesh mesh{ ToolCube() };
		std::vector<Texture> faces;
		ToolScene()
		{
			for (int32_t k = 0; k < 6; ++k) faces.emplace_back(FacePicture(k), TextureKind::Plain);
		}
		void draw(bool large = true) const
		{
			for (uint32_t p = 0; p < (large ? 2u : 1u); ++p)
				for (uint32_t k = 0; k < 6; ++k) mesh.drawSubset(6 * (k + 6 * p), 6, faces[k]);
		}
	};

	Camera Orbit(double pitch, double yaw)
	{
		Camera c;
		c.pos = { 30 * std::cos(pitch) * std::cos(yaw), 30 * std::sin(pitch), 30 * std::cos(pitch) * std::sin(yaw) };
		c.lookat = { 0, 0, 0 };
		c.up = { 0, 1, 0 };
		c.fov = 45;
		c.nearClip = 0.1;
		return c;
	}

	bool Same(const Image& a, const Image& b)
	{
		return a.width() == b.width() && a.height() == b.height() &&
			std::equal(a.data(), a.data() + a.num_pixels(), b.data(), [](const Color& p, const Color& q) { return p == q; });
	}

	int32_t MaxDiff(const Color& a, const Color& b)
	{
		return std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) });
	}

	// Display value of a linear value through the colour rule (the final copy raises to 1 / 2.2).
	double Display(double linear) { return 255 * std::pow(std::clamp(linear, 0.0, 1.0), 1 / 2.2); }
	double Linear(double display) { return std::pow(display / 255, 2.2); }

	// Any pixel may differ by a level or two (llvmpipe's approximations vary with the CPU's vector sets: one level
	// over whole faces between two machines); at most 0.1% by more, where such a level flips
	// an edge decision of the anti-aliasing.
	void ExpectGolden(const char* name, const Image& actual)
	{
		const uint32_t pixels = uint32_t(actual.num_pixels());
		test::ExpectGolden(KELVO_TEST_GOLDEN_DIR, KELVO_TEST_FAILURE_DIR, name, actual, pixels, pixels / 1000);
	}

	class Scene3DGLTest : public test::GLTest<Engine>
	{
	protected:
		void SetUp() override
		{
			GLTest::SetUp();
			if (HasFatalFailure()) return;
			CSceneD3D11& s = *E().scene;
			// Every test starts from the tool's settings: ambient 0.5, no lights, no fog, FXAA 20, full resolution.
			s.setAmbientLight(ColorF(0.5, 0.5, 0.5, 1));
			for (int32_t i = 0; i < 128; ++i) s.setLight(i, Light{});
			s.setFog(FogParameters{});
			s.setAntiAliasing(AntiAliasing::Q20);
			E().graphics->setSceneResolution(100);
			Graphics3D::SetCamera(Orbit(0, 0));
			E().begin();
		}
	};
}

TEST_F(Scene3DGLTest, MeshCreationAndRefillsRefuseWhatTheyMustWithTheirLines)
{
	CMeshD3D11& m = *E().meshes;
	const size_t before = m.count();
	const MeshData box = MeshData::Box({ 1, 1, 1 });
	MeshData noIndices = box, noVertices = box, pastTheEnd = box;
	noIndices.indices.clear();
	noVertices.vertices.clear();
	pastTheEnd.indices[5] = 24;
	const char16_t* const empty = u"CMeshD3D11: 空の MeshData から Mesh を作成することはできません。";
	const char16_t* const failed = u"CMeshD3D11: Mesh の作成に失敗しました。";
	const struct
	{
		const char* name;
		const MeshData& data;
		const char16_t* line;
	} rows[] = { { "no indices", noIndices, empty }, { "no vertices", noVertices, empty }, { "an index past the vertices", pastTheEnd, failed } };
	for (const auto& row : rows)
	{
		for (const bool dynamic : { false, true })
		{
			test::LogCapture log;
			EXPECT_EQ(m.create(row.data, dynamic), 0u) << row.name;
			EXPECT_TRUE(log.contains(LogLevel::Fail, row.line)) << row.name;
		}
	}
	EXPECT_EQ(m.count(), before);

	// The null mesh is the box of size 3.
	const Mesh null;
	EXPECT_EQ(null.indexCount(), 36);
	EXPECT_DOUBLE_EQ(null.boundingBox().size[0], 3.0);

	const Mesh fixed(box);
	DynamicMesh dynamic(box);
	ASSERT_FALSE(fixed.isEmpty());
	ASSERT_FALSE(dynamic.isEmpty());
	EXPECT_EQ(dynamic.vertexCount(), 24);
	EXPECT_EQ(dynamic.indexCount(), 36);
	const OrientedBox bounds = fixed.boundingBox();
	EXPECT_DOUBLE_EQ(bounds.size[1], 1.0);
	EXPECT_DOUBLE_EQ(bounds.center[2], 0.0);
	EXPECT_EQ(bounds.orientation[3], 1.0f);

	std::vector<MeshVertex> longer = box.vertices, shorter = box.vertices;
	longer.push_back({});
	shorter.pop_back();
	std::vector<uint32_t> badIndex = box.indices;
	badIndex[0] = 99;
	EXPECT_FALSE(dynamic.fillVertices(longer));
	EXPECT_FALSE(dynamic.fillVertices(shorter));
	EXPECT_FALSE(dynamic.fillIndices(std::vector<uint32_t>(37, 0)));
	EXPECT_FALSE(dynamic.fillIndices(std::vector<uint32_t>(35, 0)));
	EXPECT_FALSE(dynamic.fillIndices(badIndex));
	EXPECT_FALSE(m.fillVertices(fixed.id(), box.vertices, true));
	EXPECT_FALSE(m.fillIndices(fixed.id(), box.indices, false));
	EXPECT_TRUE(dynamic.fillVertices(MeshData::Box({ 4, 4, 4 }).vertices, false));
	EXPECT_TRUE(dynamic.fillIndices(box.indices));
	EXPECT_DOUBLE_EQ(dynamic.boundingBox().size[0], 4.0);
}

TEST_F(Scene3DGLTest, TheStartViewShowsTheEastFaceAtHalfItsValueTheRightWayRound)
{
	const ToolScene tool;
	tool.draw();
	const Image image = E().frame();
	// The small box's +X face spans about 41 pixels around the centre. Seen from +X, +Z is to the right and the
	// tool's texture coordinates put u = 0 at +Z: the picture's top-left quadrant shows at the top right.
	const struct
	{
		int32_t x, y, quadrant;
	} samples[] = { { 150, 110, 1 }, { 170, 110, 0 }, { 150, 130, 3 }, { 170, 130, 2 } };
	for (const auto& s : samples)
	{
		const Color t = Quadrant(0, s.quadrant);
		const Color expected(uint8_t(t.r * 0.5 + 0.5), uint8_t(t.g * 0.5 + 0.5), uint8_t(t.b * 0.5 + 0.5), 255);
		EXPECT_LE(MaxDiff(image(uint32_t(s.x), uint32_t(s.y)), expected), 2) << s.x << "," << s.y;
	}
	ExpectGolden("start-view", image);
}

TEST_F(Scene3DGLTest, AnOrbitAndTheViewFromInsideTheLargeBoxMatchTheirGoldens)
{
	const ToolScene tool;
	Graphics3D::SetCamera(Orbit(0.3, 0.8));
	tool.draw();
	ExpectGolden("orbit", E().frame());

	E().begin();
	Graphics3D::SetCamera(Orbit(0.6, std::numbers::pi / 4));
	tool.draw();
	const Image inside = E().frame();
	ExpectGolden("inside-large-box", inside);
	// Inside the large box every pixel shows a face: none is the background.
	uint32_t background = 0;
	for (uint32_t y = 0; y < inside.height(); ++y)
		for (uint32_t x = 0; x < inside.width(); ++x) background += MaxDiff(inside(x, y), kBackground) == 0;
	EXPECT_EQ(background, 0u);
}

TEST_F(Scene3DGLTest, AntiAliasingOverTheMarkedEdgesEqualsThePresetRunOverEveryPixel)
{
	// The frame runs a preset only where the marking copy found an edge; the reference runs it over every pixel of
	// the same scene colour. The orbit has edges between faces, quadrants and the background.
	const ToolScene tool;
	const CD3D11::Targets& t = *E().graphics->targets();
	gpu::GpuDevice& d = *E().graphics->getContext();
	for (const int32_t mode : { AntiAliasing::Q20, AntiAliasing::Q25, AntiAliasing::Q39 })
	{
		E().begin();
		E().scene->setAntiAliasing(mode);
		Graphics3D::SetCamera(Orbit(0.3, 0.8));
		tool.draw();
		const Image split = E().frame();
		d.setTarget(t.mainTarget.get());
		d.setTexture(gpu::Stage::Pixel, 0, t.sceneColour.get(), true);
		E().scene->renderAntiAliasing();
		KelvoEngine::GetFullScreenTriangle()->draw(5);
		const Image whole = t.mainTarget->readPixels();
		uint32_t differing = 0, edges = 0;
		for (uint32_t y = 0; y < split.height(); ++y)
		{
			for (uint32_t x = 0; x < split.width(); ++x)
			{
				differing += split(x, y) != whole(x, y);
				edges += x > 0 && split(x, y) != split(x - 1, y);
			}
		}
		EXPECT_EQ(differing, 0u) << "mode " << mode;
		EXPECT_GT(edges, 100u);
	}
}

TEST_F(Scene3DGLTest, WithoutLightsOrFogTheLightTargetHoldsExactlyWhatTheLightPassWrites)
{
	// No light and no fog: the frame fills the light target with the ambient term instead of running the pass. The
	// reference runs the pass over the same G-buffer; ambients whose linear values half floats cannot hold exactly
	// show whether both round alike. At half resolution the target is smaller and filtered when composed.
	const ToolScene tool;
	const CD3D11::Targets& t = *E().graphics->targets();
	gpu::GpuDevice& d = *E().graphics->getContext();
	float uniform[4];
	for (const int32_t percent : { 100, 50 })
	{
		E().graphics->setSceneResolution(percent);
		for (const ColorF ambient : { ColorF(0.5, 0.5, 0.5, 1), ColorF(0.3, 0.61, 0.97, 1), ColorF(1.7, 0.01, 0, 1) })
		{
			E().scene->setAmbientLight(ambient);
			ASSERT_TRUE(E().scene->uniformLight(uniform));
			E().begin();
			tool.draw();
			E().frame();
			const std::vector<float> filled = t.lightTarget->readFloats(0, 4);
			d.setTarget(t.lightTarget.get());
			d.setTexture(gpu::Stage::Pixel, 0, t.sceneDepth.get());
			d.setTexture(gpu::Stage::Pixel, 1, t.normal.get());
			E().scene->renderLighting();
			d.setViewport(0, 0, t.lightSize.width, t.lightSize.height);
			KelvoEngine::GetFullScreenTriangle()->draw(2);
			d.setViewport(0, 0, kWidth, kHeight);
			const std::vector<float> passed = t.lightTarget->readFloats(0, 4);
			ASSERT_EQ(filled.size(), passed.size());
			size_t differing = 0;
			for (size_t i = 0; i < filled.size(); ++i) differing += filled[i] != passed[i];
			EXPECT_EQ(differing, 0u) << percent << "% ambient " << ambient.r << "," << ambient.g << "," << ambient.b;
		}
	}
	E().graphics->setSceneResolution(100);
	// A light or a fog needs the pass.
	Light sun;
	sun.type = LightType::Directional;
	E().scene->setLight(5, sun);
	EXPECT_FALSE(E().scene->uniformLight(uniform));
	E().scene->setLight(5, Light{});
	FogParameters fog;
	fog.type = 1;
	E().scene->setFog(fog);
	EXPECT_FALSE(E().scene->uniformLight(uniform));
}

TEST_F(Scene3DGLTest, WhereNothingIsDrawnTheBackgroundComesBackExactlyWhateverPassesRan)
{
	const ToolScene tool;
	const struct
	{
		const char* name;
		std::function<void()> record;
	} rows[] = {
		{ "deferred only", [&] { tool.draw(false); } },
		{ "forward only", [&] { for (uint32_t k = 0; k < 6; ++k) tool.mesh.drawForwardSubset(6 * k, 6, tool.faces[k]); } },
		{ "both", [&] {
			tool.draw(false);
			tool.mesh.drawForwardSubset(0, 6, tool.faces[0], Float4x4::Translation(0, 6, 0));
		} },
		{ "hooks only", [&] { E().graphics->setRenderHook([](int32_t) {}, 0, 0); } },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		E().begin();
		row.record();
		const Image image = E().frame();
		E().graphics->setRenderHook(nullptr, 0, 0);
		for (const auto& p : { std::pair{ 0u, 0u }, std::pair{ 319u, 0u }, std::pair{ 5u, 230u }, std::pair{ 300u, 200u }, std::pair{ 160u, 20u } })
		{
			EXPECT_EQ(image(p.first, p.second).r, kBackground.r);
			EXPECT_EQ(image(p.first, p.second).g, kBackground.g);
			EXPECT_EQ(image(p.first, p.second).b, kBackground.b);
		}
		if (std::string(row.name) != "hooks only") EXPECT_NE(MaxDiff(image(160, 120), kBackground), 0);
	}
}

TEST_F(Scene3DGLTest, DirectionalAndPointLightsMatchTheirFormulas)
{
	CSceneD3D11& s = *E().scene;
	const Mesh box(MeshData::Box({ 4, 4, 4 }));
	s.setAmbientLight(ColorF(0.1, 0.1, 0.1, 1));
	const double ambient = Linear(0.1 * 255);
	const auto centre = [&] {
		E().begin();
		box.draw();
		return E().frame()(160, 120);
	};
	// Only ambient: white geometry shows the ambient colour.
	EXPECT_LE(MaxDiff(centre(), Color(uint8_t(Display(ambient) + 0.5), uint8_t(Display(ambient) + 0.5), uint8_t(Display(ambient) + 0.5))), 2);

	// A directional light straight onto the +X face, and one from behind (no contribution).
	Light sun;
	sun.type = LightType::Directional;
	sun.direction = { -2, 0, 0 };
	sun.color = ColorF(0.5, 0.25, 1, 1);
	s.setLight(5, sun);
	Light behind = sun;
	behind.direction = { 1, 0, 0 };
	s.setLight(9, behind);
	const Color lit = centre();
	EXPECT_NEAR(lit.r, Display(ambient + Linear(0.5 * 255)), 2);
	EXPECT_NEAR(lit.g, Display(ambient + Linear(0.25 * 255)), 2);
	EXPECT_NEAR(lit.b, Display(ambient + 1), 2);

	// A point light on the axis at x = 10: the face point at x = 2 is 8 away, attenuation 1 + 0.05 d + 0.01 d^2.
	s.setLight(5, Light{});
	s.setLight(9, Light{});
	Light bulb;
	bulb.type = LightType::Point;
	bulb.position = { 10, 0, 0 };
	bulb.attenuation = { 1, 0.05, 0.01 };
	bulb.color = ColorF(1, 1, 1, 1);
	s.setLight(127, bulb);
	s.setLight(128, sun);   // no such slot: ignored
	EXPECT_EQ(s.getLight(128).type, LightType::Off);
	const double k = 1 + 0.05 * 8 + 0.01 * 64;
	EXPECT_NEAR(centre().g, Display(ambient + 1 / k), 2);
}

TEST_F(Scene3DGLTest, EachFogKindMixesTowardsTheFogColourByItsFormula)
{
	CSceneD3D11& s = *E().scene;
	const Mesh box(MeshData::Box({ 4, 4, 4 }));
	// The +X face at the centre is 28 from the camera; white under ambient 0.5, fog colour red.
	const double lit = Linear(0.5 * 255);
	const double d = 28;
	const struct
	{
		const char* name;
		int32_t type;
		double p[4];
		double visibility;
	} rows[] = {
		{ "no fog", 0, { 0, 0, 0, 0 }, 1 },
		{ "linear", 1, { 14, 42, 0, 0 }, 0.5 },
		{ "exponential", 2, { 0.02, 0, 0, 0 }, std::exp(-0.02 * d) },
		{ "squared exponential", 3, { 0.03, 0, 0, 0 }, std::exp(-(0.03 * d) * (0.03 * d)) },
		// Level ray (dir.y = 0): density at the camera's height times the distance.
		{ "height", 4, { 0.05, -1, 0.5, 0 }, std::exp(-0.05 * std::exp(-0.5 * (0 + 1)) * d) },
		{ "unknown kind counts as none", 9, { 0.5, 0, 0, 0 }, 1 },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		FogParameters fog;
		fog.type = row.type;
		fog.color = ColorF(1, 0, 0, 1);
		std::copy_n(row.p, 4, fog.parameters);
		s.setFog(fog);
		E().begin();
		box.draw();
		const Color c = E().frame()(160, 120);
		const double f = row.visibility;
		EXPECT_NEAR(c.r, Display(1 * (1 - f) + lit * f), 2);
		EXPECT_NEAR(c.g, Display(lit * f), 2);
	}
}

TEST_F(Scene3DGLTest, NearerWinsUnderReversedDepthAndNothingFarAwayIsClipped)
{
	const Mesh box(MeshData::Box({ 4, 4, 4 }));
	// Far (red) first, near (green) second, then the other way round: green wins both times.
	Float4x4 far = Float4x4::Translation(-6, 0, 0);
	for (const bool nearFirst : { false, true })
	{
		E().begin();
		if (nearFirst) box.draw(Float4x4::Identity(), ColorF(0, 1, 0, 1));
		box.draw(far, ColorF(1, 0, 0, 1));
		if (!nearFirst) box.draw(Float4x4::Identity(), ColorF(0, 1, 0, 1));
		const Color c = E().frame()(160, 120);
		// Under ambient 0.5: half of green.
		EXPECT_EQ(c.r, 0) << nearFirst;
		EXPECT_NEAR(c.g, 128, 2) << nearFirst;
	}
	// A box of 10^5 units a million units away.
	Float4x4 huge;
	for (int i = 0; i < 3; ++i) huge.m[i][i] = 1e5f;
	huge.m[3][0] = -1e6f;
	E().begin();
	box.draw(huge, ColorF(0, 0, 1, 1));
	EXPECT_NEAR(E().frame()(160, 120).b, 128, 2);
}

TEST_F(Scene3DGLTest, InstancedDrawsEqualSingleDrawsPixelForPixel)
{
	const Mesh box(MeshData::Box({ 1, 1, 1 }));
	const float offsets[5][3] = { { 0, 0, 0 }, { 0, 2, 3 }, { -4, -3, -5 }, { 3, 1, -2 }, { 0, -4, 6 } };
	const ColorF colours[5] = { { 1, 0, 0, 1 }, { 0, 1, 0, 1 }, { 0, 0, 1, 1 }, { 1, 1, 0, 1 }, { 0, 1, 1, 1 } };
	for (int i = 0; i < 5; ++i) box.draw(Float4x4::Translation(offsets[i][0], offsets[i][1], offsets[i][2]), colours[i]);
	ASSERT_EQ(E().scene->deferredList().commands().back().payload[2], 5u);   // one draw of five instances
	const Image instanced = E().frame();
	E().begin();
	// The same boxes in two halves each: consecutive ranges differ, so nothing merges.
	for (int i = 0; i < 5; ++i)
	{
		const Float4x4 w = Float4x4::Translation(offsets[i][0], offsets[i][1], offsets[i][2]);
		box.drawSubset(0, 18, w, colours[i]);
		box.drawSubset(18, 18, w, colours[i]);
	}
	const Image single = E().frame();
	uint32_t differing = 0;
	for (uint32_t y = 0; y < single.height(); ++y)
		for (uint32_t x = 0; x < single.width(); ++x) differing += MaxDiff(single(x, y), instanced(x, y)) != 0;
	EXPECT_EQ(differing, 0u);
}

TEST_F(Scene3DGLTest, HalfSceneResolutionIsCloseToFullAndForwardGeometryIsTestedAgainstDeferredDepth)
{
	const ToolScene tool;
	tool.draw();
	const Image full = E().frame();
	E().graphics->setSceneResolution(50);
	E().begin();
	tool.draw();
	const Image half = E().frame();
	for (const auto& p : { std::pair{ 150u, 110u }, std::pair{ 170u, 130u }, std::pair{ 40u, 40u }, std::pair{ 280u, 200u } })
	{
		EXPECT_LE(MaxDiff(full(p.first, p.second), half(p.first, p.second)), 2) << p.first << "," << p.second;
	}
	E().graphics->setSceneResolution(100);

	// A forward plate across the view: behind the small box it shows only around it, in front it covers it.
	E().scene->setForwardAmbient(ColorF(1, 1, 1, 1));
	const Mesh plate(MeshData::Plane({ 30, 30 }, 2));
	const Texture white(Image(4, 4, Color(255, 255, 255, 255)), TextureKind::Plain);
	for (const float x : { -5.0f, 5.0f })
	{
		E().begin();
		tool.draw(false);
		plate.drawForward(white, Float4x4::Translation(x, 0, 0), ColorF(1, 0, 1, 1));
		const Image image = E().frame();
		const Color centre = image(160, 120), side = image(40, 120);
		EXPECT_GT(side.r, 100) << x;
		EXPECT_LT(side.g, 10) << x;
		if (x < 0) EXPECT_LE(MaxDiff(centre, full(160, 120)), 2);
		else EXPECT_EQ(MaxDiff(centre, side), 0);
	}
	E().scene->setForwardAmbient(ColorF(0.1, 0.1, 0.1, 1));
}

TEST_F(Scene3DGLTest, ParticlesShowTheirOwnColoursUnlitSinglyAndInstancedAndNeedATexture)
{
	// Dark forward light: a lit draw would show a tenth of its colour; particles show theirs as they are. Plates of
	// 4 x 4 facing the camera at (5, 0, z): z = -8, 0, 8 land near x = 67, 160, 253 of the 320 x 240 frame.
	E().scene->setForwardAmbient(ColorF(0.1, 0.1, 0.1, 1));
	const Mesh plate(MeshData::Plane({ 4, 4 }, 2));
	const Texture white(Image(4, 4, Color(255, 255, 255, 255)), TextureKind::Plain);
	const auto at = [](float z, const ColorF& c) { return Particle{ Float4x4::Translation(5, 0, z), c }; };
	const ColorF red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);

	E().begin();
	plate.drawParticles({ at(0, red) }, white);
	EXPECT_LE(MaxDiff(E().frame()(160, 120), Color(255, 0, 0, 255)), 2) << "one particle";

	// 2,500 at the centre (instanced 1024, 1024, 452: the last one drawn wins at equal depth) and three side by side.
	std::vector<Particle> many(2499, at(0, green));
	many.push_back(at(0, blue));
	E().begin();
	plate.drawParticles(many, white);
	plate.drawParticles({ at(-8, red), at(0, green), at(8, blue) }, white);
	EXPECT_EQ(E().scene->forwardList().drawCount(), 2503u);
	const Image image = E().frame();
	EXPECT_LE(MaxDiff(image(160, 120), Color(0, 255, 0, 255)), 2);
	EXPECT_LE(MaxDiff(image(67, 120), Color(255, 0, 0, 255)), 2);
	EXPECT_LE(MaxDiff(image(253, 120), Color(0, 0, 255, 255)), 2);

	E().begin();
	plate.drawParticles(many, white);
	EXPECT_LE(MaxDiff(E().frame()(160, 120), Color(0, 0, 255, 255)), 2) << "the last instance of the third draw";

	E().begin();
	E().scene->drawParticles(plate.handle(), { at(0, red) }, nullptr);
	EXPECT_EQ(E().scene->forwardList().drawCount(), 0u);
	EXPECT_EQ(MaxDiff(E().frame()(160, 120), kBackground), 0) << "no texture, nothing drawn";
}

TEST_F(Scene3DGLTest, DegenerateCamerasAndNaNMatricesDrawNothingAndRaiseNoError)
{
	const ToolScene tool;
	const Mesh box(MeshData::Box({ 4, 4, 4 }));
	Float4x4 nan;
	nan.m[0][0] = std::nanf("");
	const struct
	{
		const char* name;
		std::function<void()> set;
	} rows[] = {
		{ "position on the look-at point", [] { Camera c = Orbit(0, 0); c.lookat = c.pos; Graphics3D::SetCamera(c); } },
		{ "up along the view", [] { Camera c = Orbit(0, 0); c.up = { 1, 0, 0 }; Graphics3D::SetCamera(c); } },
		{ "fov 0", [] { Camera c = Orbit(0, 0); c.fov = 0; Graphics3D::SetCamera(c); } },
		{ "fov 180", [] { Camera c = Orbit(0, 0); c.fov = 180; Graphics3D::SetCamera(c); } },
		{ "near clip 0", [] { Camera c = Orbit(0, 0); c.nearClip = 0; Graphics3D::SetCamera(c); } },
		{ "zero render size", [] { E().scene->setCamera(Orbit(0, 0), 0, 0); } },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		E().begin();
		row.set();
		EXPECT_FALSE(E().scene->getCamera().valid);
		tool.draw();
		box.drawForward();
		const Image image = E().frame();
		EXPECT_EQ(MaxDiff(image(160, 120), kBackground), 0);
		EXPECT_FALSE(E().scene->hasDeferredWork());
	}
	Graphics3D::SetCamera(Orbit(0, 0));
	E().begin();
	box.draw(nan);
	box.drawForward(nan);
	EXPECT_EQ(MaxDiff(E().frame()(160, 120), kBackground), 0);
}

TEST_F(Scene3DGLTest, TheMouseRayFollowsTheCamera)
{
	const IKelvoInput* input = KelvoEngine::GetInput();
	ASSERT_NE(input, nullptr);
	Graphics3D::SetCamera(Orbit(0, std::numbers::pi / 2));
	const MouseState& m = input->getMouse();
	double o[3], d[3];
	ASSERT_TRUE(E().scene->rayThrough(m.rayPoint.x, m.rayPoint.y, o, d));
	for (int i = 0; i < 3; ++i)
	{
		EXPECT_DOUBLE_EQ(m.ray.origin[i], o[i]);
		EXPECT_DOUBLE_EQ(m.ray.direction[i], d[i]);
	}
	EXPECT_NEAR(m.ray.origin[2], 30, 1e-9);
}

TEST_F(Scene3DGLTest, ModelsLoadFromOBJWithTheirFrontsAndRefuseBadFilesWithTheirLines)
{
	IKelvoModel& models = *KelvoEngine::GetModel();
	// A quad facing +X in OBJ's right-handed, counter-clockwise terms.
	const char* const quad = "v 0 -4 4\nv 0 -4 -4\nv 0 4 -4\nv 0 4 4\nf 1 2 3 4\n";
	const auto write = [](const char* name, const std::string& text) {
		std::ofstream(name, std::ios::binary) << text;
		return FromUTF8(std::filesystem::absolute(name).string());
	};
	const char16_t* const failed = u"CModel: Model の作成に失敗しました。";
	const struct
	{
		const char* name;
		String path;
		const char16_t* line;
		bool made;
	} rows[] = {
		{ "empty path", u"", u"CModel: 空のファイルパスです。", false },
		{ "missing file", write("placeholder.txt", "") + u".missing.obj", failed, false },
		{ "a folder", FromUTF8(std::filesystem::current_path().string()), failed, false },
		{ "empty file", write("empty.obj", ""), failed, false },
		{ "truncated", write("truncated.obj", "v 0 -4 4\nv 0 -4\nf 1 2"), failed, false },
		{ "material file missing", write("material.obj", std::string("mtllib nowhere.mtl\nusemtl paint\n") + quad),
			u"OBJ ファイル: Material が見つかりません。", true },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		test::LogCapture log;
		const uint32_t id = models.create(row.path);
		EXPECT_EQ(id != 0, row.made);
		EXPECT_TRUE(log.contains(LogLevel::Fail, row.line));
		if (id) models.release(id);
	}
	EXPECT_EQ(models.partCount(0), 1);

	const uint32_t id = models.create(write("quad.obj", quad));
	ASSERT_NE(id, 0u);
	ASSERT_EQ(models.partCount(id), 1);
	const Mesh part(models.part(id, 0).mesh);
	EXPECT_EQ(part.indexCount(), 6);
	EXPECT_EQ(Mesh(models.part(id, 5).mesh).indexCount(), 36);   // no such part: the null mesh
	// Seen from +X the quad shows; from -X it is a back face and culled.
	part.draw();
	EXPECT_NE(MaxDiff(E().frame()(160, 120), kBackground), 0);
	E().begin();
	Graphics3D::SetCamera(Orbit(0, std::numbers::pi));
	part.draw();
	EXPECT_EQ(MaxDiff(E().frame()(160, 120), kBackground), 0);
	models.release(id);
}

TEST_F(Scene3DGLTest, AnUnchangedFrameShowsTheLastPictureAndEveryChangeDrawsAnew)
{
	// Each change between two frames must make the frame draw its passes, giving what a frame drawn without reuse
	// gives; a frame with no change takes the last picture, equal to it pixel for pixel.
	ToolScene tool;
	DynamicTexture face;
	ASSERT_TRUE(face.fill(FacePicture(0)));
	tool.faces[0] = face;
	CD3D11& g = *E().graphics;
	CSceneD3D11& s = *E().scene;
	Camera camera = Orbit(0.3, 0.8);
	ColorF background(kBackground);
	auto render = [&](bool reuse) {
		g.setFrameReuse(reuse);
		g.setBackground(background);
		g.clear();
		Graphics3D::SetCamera(camera);
		tool.draw();
		return E().render();
	};
	std::vector<MeshVertex> vertices = ToolCube().vertices;
	const struct
	{
		const char* change;
		std::function<void()> apply;
	} changes[] = {
		{ "a face filled anew in place", [&] {
			Image picture = FacePicture(0);
			for (uint32_t y = 0; y < 512; ++y)
				for (uint32_t x = 0; x < 100; ++x) picture(x, y) = Color(250, 10, 10, 255);
			ASSERT_TRUE(face.fill(picture));
		} },
		{ "the mesh refilled", [&] {
			for (MeshVertex& v : vertices) v.texcoord = { 1 - v.texcoord.x, v.texcoord.y };
			ASSERT_TRUE(tool.mesh.fillVertices(vertices));
		} },
		{ "the camera moved", [&] { camera = Orbit(0.3, 0.81); } },
		{ "the ambient light", [&] { s.setAmbientLight(ColorF(0.4, 0.5, 0.6, 1)); } },
		{ "a light switched on", [&] {
			Light light;
			light.type = LightType::Directional;
			light.direction = { -1, -0.5, -0.2 };
			s.setLight(7, light);
		} },
		{ "fog", [&] {
			FogParameters fog;
			fog.type = 2;
			fog.parameters[0] = 0.02;
			s.setFog(fog);
		} },
		{ "the anti-aliasing preset", [&] { s.setAntiAliasing(AntiAliasing::Q39); } },
		{ "the background", [&] { background = ColorF(0.2, 0.1, 0.05, 1); camera = Orbit(1.2, 0.8); } },
		{ "the scene resolution", [&] { g.setSceneResolution(50); } },
	};
	render(true);
	Image last = render(true);
	uint64_t reused = g.reusedFrames();
	EXPECT_TRUE(Same(render(true), last));
	EXPECT_EQ(g.reusedFrames(), reused + 1);
	for (const auto& c : changes)
	{
		render(true);   // the frame before the change keeps its key (the reference below kept none)
		c.apply();
		if (HasFatalFailure()) return;
		reused = g.reusedFrames();
		const Image changed = render(true);
		EXPECT_EQ(g.reusedFrames(), reused) << c.change;
		EXPECT_FALSE(Same(changed, last)) << c.change;
		// Unchanged again: the new picture is kept.
		EXPECT_TRUE(Same(render(true), changed)) << c.change;
		EXPECT_EQ(g.reusedFrames(), reused + 1) << c.change;
		EXPECT_TRUE(Same(changed, render(false))) << c.change;
		last = changed;
	}
	// A render hook sees every pass, so a frame with one always draws.
	reused = g.reusedFrames();
	g.setRenderHook([](int32_t) {}, 2, 0);
	EXPECT_TRUE(Same(render(true), last));
	EXPECT_TRUE(Same(render(true), last));
	g.setRenderHook(nullptr, 2, 0);
	EXPECT_EQ(g.reusedFrames(), reused);
	EXPECT_EQ(E().glErrors(), 0u);
}
