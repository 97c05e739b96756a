// The 3D services' rules without a GPU: MeshData's box against its table and the generators' winding, the scene's
// command lists (suppressed states, texture changes, instanced draws of at most 1024, ranges cut at the mesh's
// end, handles kept alive until the frame is rendered), the camera's reversed depth and rays, and the light
// buffer's bytes.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include "Scene3D/SceneCommands.hpp"
#include "Scene3D/SceneMath.hpp"
#include "Graphics/GL/GpuTypes.hpp"

using namespace kvo;

namespace
{
	// EXPECT_FLOAT_EQ allows a few units in the last place and does not end the test, so one call
	// reports each component that is off.
	void ExpectVec(const Float3& v, float x, float y, float z)
	{
		EXPECT_FLOAT_EQ(v.x, x);
		EXPECT_FLOAT_EQ(v.y, y);
		EXPECT_FLOAT_EQ(v.z, z);
	}

	// Depth as the projection gives it for a world point.
	double DepthOf(const CameraRecord& c, double x, double y, double z)
	{
		// A point is a row vector here: clip[j] sums p[k] * m[k][j], so a translation sits in row
		// 3 of the matrix. The sums run in double to keep rounding out of the comparison.
		double clip[4] = { 0, 0, 0, 0 };
		const double p[4] = { x, y, z, 1 };
		for (int j = 0; j < 4; ++j)
			for (int k = 0; k < 4; ++k) clip[j] += p[k] * c.viewProjection.m[k][j];
		// The divide needs a w other than 0. With this projection w is the view depth, so callers
		// pass points in front of the camera.
		return clip[2] / clip[3];
	}

	// Records the IDs whose last handle went.
	struct ReleaseLog : IHandleOwner
	{
		std::vector<uint32_t> released;
		void releaseHandle(uint32_t id) override
		{
			// ID 0 is left out, so a handle that names nothing adds no entry to the log.
			if (id) released.push_back(id);
		}
	};

	// Copies the matching commands in the order they were recorded, so that back() is the latest
	// of its kind and the result does not depend on the list staying unchanged.
	std::vector<SceneCommand> OfKind(const SceneCommandList& list, CommandKind kind)
	{
		std::vector<SceneCommand> out;
		for (const auto& c : list.commands())
		{
			if (c.kind == kind) out.push_back(c);
		}
		return out;
	}

	const ColorF kWhite(1, 1, 1, 1);
}

TEST(MeshDataTest, BoxFollowsItsCornerTableAndInwardMirrorsPositionsAndTexcoords)
{
	// Size (2, 4, 6): half sizes 1, 2, 3, so every axis is told apart.
	const MeshData box = MeshData::Box({ 2, 4, 6 });
	ASSERT_EQ(box.vertices.size(), 24u);
	ASSERT_EQ(box.indices.size(), 36u);
	// One row for each face, its corners in the order top left, top right, bottom left, bottom
	// right as seen from outside. The same order lets all six faces share the uv table below.
	const float table[6][4][3] = {
		{ { -1, 2, -3 }, { 1, 2, -3 }, { -1, -2, -3 }, { 1, -2, -3 } },
		{ { 1, 2, -3 }, { 1, 2, 3 }, { 1, -2, -3 }, { 1, -2, 3 } },
		{ { 1, 2, 3 }, { -1, 2, 3 }, { 1, -2, 3 }, { -1, -2, 3 } },
		{ { -1, 2, 3 }, { 1, 2, 3 }, { -1, 2, -3 }, { 1, 2, -3 } },
		{ { -1, 2, 3 }, { -1, 2, -3 }, { -1, -2, 3 }, { -1, -2, -3 } },
		{ { -1, -2, -3 }, { 1, -2, -3 }, { -1, -2, 3 }, { 1, -2, 3 } },
	};
	const float normals[6][3] = { { 0, 0, -1 }, { 1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 }, { 0, -1, 0 } };
	const float uv[4][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
	// Mirroring through the centre negates both edges of a triangle, which leaves their cross
	// product as it was. The front therefore keeps its direction while the face moves to the other
	// side: the face at z = -3 with normal (0, 0, -1) goes to z = 3 and now looks inward, with the
	// same indices and normals.
	const MeshData inward = MeshData::Box({ 2, 4, 6 }, true);
	for (int f = 0; f < 6; ++f)
	{
		for (int j = 0; j < 4; ++j)
		{
			SCOPED_TRACE(testing::Message() << "face " << f << " vertex " << j);
			// Faces share no vertices, since each needs its own normal and texcoords: corner 1 of
			// face 2 is vertex 9.
			const MeshVertex& v = box.vertices[size_t(4 * f + j)];
			ExpectVec(v.position, table[f][j][0], table[f][j][1], table[f][j][2]);
			ExpectVec(v.normal, normals[f][0], normals[f][1], normals[f][2]);
			EXPECT_EQ(v.texcoord.x, uv[j][0]);
			EXPECT_EQ(v.texcoord.y, uv[j][1]);
			const MeshVertex& w = inward.vertices[size_t(4 * f + j)];
			ExpectVec(w.position, -table[f][j][0], -table[f][j][1], -table[f][j][2]);
			ExpectVec(w.normal, normals[f][0], normals[f][1], normals[f][2]);
			// For a table value of 0 this expects -0.0, which compares equal to 0.
			EXPECT_EQ(w.texcoord.x, -uv[j][0]);
			EXPECT_EQ(w.texcoord.y, -uv[j][1]);
		}
		const uint32_t b = uint32_t(4 * f);
		// Two triangles that share the edge from b + 1 to b + 2. Face 1, for example, has { 4, 5,
		// 6, 6, 5, 7 }.
		const std::vector<uint32_t> expected = { b, b + 1, b + 2, b + 2, b + 1, b + 3 };
		EXPECT_EQ(std::vector<uint32_t>(box.indices.begin() + 6 * f, box.indices.begin() + 6 * f + 6), expected);
	}
	EXPECT_EQ(inward.indices, box.indices);
}

TEST(MeshDataTest, GeneratorsHaveTheirCountsClampTheirQualityAndTurnTheirFrontsOutward)
{
	const float uv[4] = { 0, 0, 1, 1 };
	const struct
	{
		const char* name;
		std::function<MeshData()> make;
		// The expected sizes follow from the quality n. A disc has n + 2 vertices and 3n indices,
		// so 10 gives 12 and 30. A cone has 3(n + 1) and 6n, so 4 gives 15 and 24. The sphere of
		// 24 has 12 bands of 24 quads, with one extra vertex per ring and one extra ring: 13 * 25.
		size_t vertices, indices;
	} rows[] = {
		{ "box", [] { return MeshData::Box({ 1, 2, 3 }); }, 24, 36 },
		{ "plane 0", [&] { return MeshData::Plane({ 2, 3 }, uv, 0); }, 4, 6 },
		{ "plane 1", [&] { return MeshData::Plane({ 2, 3 }, uv, 1); }, 4, 6 },
		{ "plane 2", [&] { return MeshData::Plane({ 2, 3 }, uv, 2); }, 4, 6 },
		{ "disc 0", [] { return MeshData::Disc(1, 10, 0); }, 12, 30 },
		{ "disc 1", [] { return MeshData::Disc(1, 10, 1); }, 12, 30 },
		{ "disc 2", [] { return MeshData::Disc(1, 10, 2); }, 12, 30 },
		{ "disc quality 2 becomes 4", [] { return MeshData::Disc(1, 2); }, 6, 12 },
		{ "sphere", [] { return MeshData::Sphere(2, 24); }, 13 * 25, 12 * 24 * 6 },
		{ "cylinder", [] { return MeshData::Cylinder(1, 2, 63); }, 4 * 64, 63 * 12 },
		{ "cylinder quality 5000 becomes 1000", [] { return MeshData::Cylinder(1, 2, 5000); }, 4 * 1001, 1000 * 12 },
		{ "cone", [] { return MeshData::Cone(1, 1, 63); }, 3 * 64, 6 * 63 },
		{ "cone quality -1 becomes 4", [] { return MeshData::Cone(1, 1, -1); }, 15, 24 },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		const MeshData d = row.make();
		EXPECT_EQ(d.vertices.size(), row.vertices);
		// This has to hold before the loop, which reads indices in threes; the expected counts are
		// all multiples of 3.
		ASSERT_EQ(d.indices.size(), row.indices);
		// cross(b - a, c - a) points to the side from which the triangle runs clockwise (left-handed): it must
		// agree with the vertex normals, so every front faces outward.
		int wrong = 0;
		for (size_t i = 0; i < d.indices.size(); i += 3)
		{
			ASSERT_LT(d.indices[i], d.vertices.size());
			ASSERT_LT(d.indices[i + 1], d.vertices.size());
			ASSERT_LT(d.indices[i + 2], d.vertices.size());
			const MeshVertex &a = d.vertices[d.indices[i]], &b = d.vertices[d.indices[i + 1]], &c = d.vertices[d.indices[i + 2]];
			const double e1[3] = { b.position.x - a.position.x, b.position.y - a.position.y, b.position.z - a.position.z };
			const double e2[3] = { c.position.x - a.position.x, c.position.y - a.position.y, c.position.z - a.position.z };
			const double n[3] = { e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0] };
			// With two corners in one place the cross product has no direction, and s would be 0
			// or rounding noise that counts as a wrong front.
			if (std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) < 1e-9) continue;   // a pole's sliver
			// Adding the three vertex normals gives the general outward direction even where
			// smooth shading makes them differ across the triangle.
			const double s = n[0] * (a.normal.x + b.normal.x + c.normal.x) + n[1] * (a.normal.y + b.normal.y + c.normal.y) +
				n[2] * (a.normal.z + b.normal.z + c.normal.z);
			// Written as a negation so that a NaN in a position or normal counts as wrong too.
			if (!(s > 0)) ++wrong;
		}
		EXPECT_EQ(wrong, 0);
	}
}

TEST(SceneCommandTest, TwelveTexturedSubsetsGiveTwelveDrawsEachAfterATextureChange)
{
	SceneCommandList list(false);
	const MeshHandle mesh = KelvoHandle<MeshTag>::Make(7);
	std::vector<TextureHandle> textures;
	for (uint32_t i = 0; i < 6; ++i) textures.push_back(KelvoHandle<TextureTag>::Make(100 + i));
	// Twelve ranges of 6 cover the 72 indices. Neighbouring draws never share a texture, also at
	// the wrap from texture 5 back to 0 at k = 6, so no texture change may be suppressed.
	for (uint32_t k = 0; k < 12; ++k) EXPECT_TRUE(list.draw(mesh, 72, 6 * k, 6, textures[k % 6], Float4x4::Identity(), kWhite));
	// After the initial states: mesh, variant 2, then (texture, draw) twelve times.
	const auto& c = list.commands();
	size_t i = 0;
	while (i < c.size() && c[i].kind != CommandKind::Mesh) ++i;
	ASSERT_LT(i + 1, c.size());
	EXPECT_EQ(c[i].payload[0], 7u);
	EXPECT_EQ(c[i + 1].kind, CommandKind::Variant);
	EXPECT_EQ(c[i + 1].payload[0], 2u);
	i += 2;
	// Exactly twelve pairs remain, so the mesh and the variant are not recorded again between the
	// draws.
	ASSERT_EQ(c.size() - i, 24u);
	for (uint32_t k = 0; k < 12; ++k, i += 2)
	{
		EXPECT_EQ(c[i].kind, CommandKind::Texture);
		EXPECT_EQ(c[i].payload[1], 100 + k % 6);
		EXPECT_EQ(c[i + 1].kind, CommandKind::Draw);
		// A draw's payload is the first index, the index count and the instance count.
		EXPECT_EQ(c[i + 1].payload[0], 6 * k);
		EXPECT_EQ(c[i + 1].payload[1], 6u);
		EXPECT_EQ(c[i + 1].payload[2], 1u);
	}
	EXPECT_EQ(list.drawCount(), 12u);
}

TEST(SceneCommandTest, RepeatedRangesBecomeInstancedDrawsOfAtMost1024)
{
	SceneCommandList list(false);
	const MeshHandle mesh = KelvoHandle<MeshTag>::Make(3);
	// Only the world matrix differs from call to call, which does not break a run: 2500 = 1024 +
	// 1024 + 452.
	for (int i = 0; i < 2500; ++i) list.draw(mesh, 36, 0, 36, nullptr, Float4x4::Translation(float(i), 0, 0), kWhite);
	std::vector<uint32_t> instances;
	for (const auto& c : OfKind(list, CommandKind::Draw)) instances.push_back(c.payload[2]);
	EXPECT_EQ(instances, (std::vector<uint32_t>{ 1024, 1024, 452 }));
	// The matrices run on across the split draws, one for each object in call order, so the last
	// object's translation is found at 2499.
	ASSERT_EQ(list.matrices().size(), 2500u);
	EXPECT_EQ(list.matrices()[2499].m[3][0], 2499.0f);

	// Another range, or a state between two draws, starts a new draw.
	SceneCommandList other(false);
	other.draw(mesh, 36, 0, 6, nullptr, Float4x4::Identity(), kWhite);
	other.draw(mesh, 36, 6, 6, nullptr, Float4x4::Identity(), kWhite);
	// The second and third draws have the same range and would merge; this change of state is what
	// keeps them apart. It must differ from the starting state, Raster[0], or it would be
	// suppressed.
	other.setRasterizerState(gpu::Preset::Raster[1]);
	other.draw(mesh, 36, 6, 6, nullptr, Float4x4::Identity(), kWhite);
	EXPECT_EQ(OfKind(other, CommandKind::Draw).size(), 3u);
}

TEST(SceneCommandTest, RangesAreCutAtTheMeshsEndAndNothingIsRecordedFromIt)
{
	const MeshHandle mesh = KelvoHandle<MeshTag>::Make(3);
	const struct
	{
		uint32_t start, count;
		bool recorded;
		// The count left after the cut at 36: a range of 10 from 32 keeps 36 - 32 = 4. It is read
		// only for rows that record a draw.
		uint32_t drawn;
	} rows[] = {
		{ 36, 6, false, 0 },      // start = index count
		{ 40, 6, false, 0 },      // beyond it
		{ 32, 10, true, 4 },      // 10 from 4 before the end
		{ 0, ~0u, true, 36 },     // the whole mesh
		{ 6, 0, false, 0 },       // nothing asked
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(testing::Message() << row.start << " + " << row.count);
		SceneCommandList list(false);
		EXPECT_EQ(list.draw(mesh, 36, row.start, row.count, nullptr, Float4x4::Identity(), kWhite), row.recorded);
		const auto draws = OfKind(list, CommandKind::Draw);
		ASSERT_EQ(draws.size(), row.recorded ? 1u : 0u);
		if (row.recorded) EXPECT_EQ(draws[0].payload[1], row.drawn);
		// A new list already holds its starting states, so hasWork() has to tell of draws and not
		// of commands.
		EXPECT_EQ(list.hasWork(), row.recorded);
	}
	// A world matrix that is not finite is not drawn.
	SceneCommandList list(false);
	Float4x4 nan;
	// One bad element is enough to refuse the draw; this one is the y translation.
	nan.m[3][1] = std::nanf("");
	EXPECT_FALSE(list.draw(mesh, 36, 0, 36, nullptr, nan, kWhite));
	EXPECT_FALSE(list.hasWork());
}

TEST(SceneCommandTest, ColoursAreLinearAndDeferredOnesOpaque)
{
	const MeshHandle mesh = KelvoHandle<MeshTag>::Make(3);
	SceneCommandList deferred(false), forward(true);
	deferred.draw(mesh, 36, 0, 36, nullptr, Float4x4::Identity(), ColorF(0.5, 1, 0, 0.5));
	forward.draw(mesh, 36, 0, 36, nullptr, Float4x4::Identity(), ColorF(0.5, 1, 0, 0.5));
	// Colour channels are raised to the power 2.2, so 0.5 becomes about 0.218. Alpha is not: the
	// forward list keeps 0.5 and the deferred one writes 1.
	const float half = float(std::pow(0.5, 2.2));
	EXPECT_FLOAT_EQ(deferred.colours()[0].x, half);
	EXPECT_FLOAT_EQ(deferred.colours()[0].y, 1.0f);
	EXPECT_FLOAT_EQ(deferred.colours()[0].z, 0.0f);
	EXPECT_FLOAT_EQ(deferred.colours()[0].w, 1.0f);
	EXPECT_FLOAT_EQ(forward.colours()[0].x, half);
	EXPECT_FLOAT_EQ(forward.colours()[0].w, 0.5f);
}

TEST(SceneCommandTest, ListsBeginWithTheirStatesSuppressRepeatsAndKeepStatesAcrossAReset)
{
	SceneCommandList deferred(false);
	const auto kinds = [](const SceneCommandList& l) {
		std::vector<CommandKind> k;
		for (const auto& c : l.commands()) k.push_back(c.kind);
		return k;
	};
	using K = CommandKind;
	EXPECT_EQ(kinds(deferred), (std::vector<K>{ K::Rasterizer, K::DepthStencil, K::StencilReference, K::Sampler, K::Sampler }));
	EXPECT_EQ(deferred.depthStencilState(), gpu::Preset::DepthStencil[1]);
	EXPECT_EQ(deferred.samplerState(0), gpu::Preset::Sampler[2]);
	EXPECT_EQ(deferred.samplerState(1), gpu::Preset::Sampler[2]);
	deferred.setRasterizerState(gpu::Preset::Raster[0]);   // as it is: nothing
	deferred.setSamplerState(3, gpu::Preset::Sampler[0]);  // no such slot
	EXPECT_EQ(deferred.commands().size(), 5u);
	deferred.setRasterizerState(gpu::Preset::Raster[2]);
	deferred.setSamplerState(2, gpu::Preset::Sampler[6]);
	// Changes are appended to the five starting commands and do not replace them, so the old
	// rasterizer state is still at the front until the reset.
	EXPECT_EQ(deferred.commands().size(), 7u);
	deferred.reset();
	EXPECT_EQ(deferred.rasterizerState(), gpu::Preset::Raster[2]);
	// After the reset each current state is written once: six commands and not seven, as the
	// changed rasterizer state takes the place of its starting value, while slot 2 now has a
	// sampler of its own to restore.
	EXPECT_EQ(kinds(deferred), (std::vector<K>{ K::Rasterizer, K::DepthStencil, K::StencilReference, K::Sampler, K::Sampler, K::Sampler }));
	EXPECT_EQ(deferred.commands()[0].payload[0], uint32_t(gpu::Preset::Raster[2]));

	// The forward list adds the blend state, the null texture on slots 0 and 1, fog, ambient and light.
	SceneCommandList forward(true);
	EXPECT_EQ(kinds(forward), (std::vector<K>{ K::Blend, K::Rasterizer, K::DepthStencil, K::StencilReference, K::Sampler,
		K::Sampler, K::Texture, K::Texture, K::Fog, K::Ambient, K::Light }));
	EXPECT_EQ(forward.blendState(), gpu::Preset::Blend[1]);
	FogParameters fog;
	fog.type = 2;
	fog.parameters[0] = 0.25;
	forward.setFog(fog);
	// The same fog again adds neither a command nor a record, hence two records below: the
	// starting one and this one.
	forward.setFog(fog);
	Light light;
	light.type = LightType::Point;
	forward.setLight(light);
	ASSERT_EQ(forward.fogRecords().size(), 2u);
	EXPECT_EQ(forward.fogRecords()[1].parameters[0], 0.25);
	// The command carries the index of its record, not the fog itself; index 0 belongs to the
	// starting record. Lights work the same way.
	EXPECT_EQ(OfKind(forward, K::Fog).back().payload[0], 1u);
	EXPECT_EQ(OfKind(forward, K::Light).back().payload[0], 1u);
	forward.reset();
	// The last fog moves to index 0 and the older records go, so the indices in the new commands
	// start over.
	ASSERT_EQ(forward.fogRecords().size(), 1u);
	EXPECT_EQ(forward.fogRecords()[0].type, 2);
	EXPECT_EQ(forward.lightRecords()[0].type, LightType::Point);
}

TEST(SceneCommandTest, DrawnMeshesAndTexturesStayAliveUntilTheFrameIsRendered)
{
	// Declared first and so destroyed last: the registrations are given their addresses, and the
	// list, whose handles report to them, must go before both.
	ReleaseLog meshLog, textureLog;
	HandleOwnerRegistration<MeshTag> meshOwner(&meshLog);
	HandleOwnerRegistration<TextureTag> textureOwner(&textureLog);
	SceneCommandList list(false);
	{
		const MeshHandle mesh = KelvoHandle<MeshTag>::Make(5);
		const TextureHandle texture = KelvoHandle<TextureTag>::Make(9);
		// When this scope ends the test's own handles are gone, and the references the list took
		// here are what keeps both IDs alive.
		list.draw(mesh, 36, 0, 36, texture, Float4x4::Identity(), kWhite);
	}
	EXPECT_TRUE(meshLog.released.empty());
	EXPECT_TRUE(textureLog.released.empty());
	list.reset();
	EXPECT_EQ(meshLog.released, std::vector<uint32_t>{ 5 });
	EXPECT_EQ(textureLog.released, std::vector<uint32_t>{ 9 });
}

TEST(CameraTest, DepthIsNearClipOverViewDepthAndNothingIsClippedFarAway)
{
	Camera camera;
	camera.pos = { 0, 0, 0 };
	camera.lookat = { 0, 0, 1 };
	camera.nearClip = 0.1;
	const CameraRecord c = MakeCameraRecord(camera, 640, 480);
	ASSERT_TRUE(c.valid);
	// Expected depths run from 1 at the near clip of 0.1 through 0.5 at 0.2 down to 1e-7 at a
	// million. There the absolute 1e-9 in the tolerance outweighs the relative part.
	for (const double z : { 0.1, 0.2, 1.0, 30.0, 1000.0, 1e6 })
	{
		SCOPED_TRACE(z);
		const double depth = DepthOf(c, 0, 0, z);
		EXPECT_NEAR(depth, 0.1 / z, 1e-6 * 0.1 / z + 1e-9);
		// Still above 0 at the largest distance: there is no far plane, and depth only approaches
		// 0.
		EXPECT_GT(depth, 0.0);
		EXPECT_LE(depth, 1.0 + 1e-6);
	}
	// Nearer is larger (tests are greater-or-equal).
	EXPECT_GT(DepthOf(c, 0, 0, 5), DepthOf(c, 0, 0, 6));
	// The projection: the left-handed perspective of 45 degrees at 4:3.
	const double h = 1 / std::tan(45.0 * 3.14159265358979 / 360);
	EXPECT_NEAR(c.projection.m[1][1], h, 1e-5);
	// 0.75 is 480 / 640: h is about 2.414, so the x scale is about 1.811.
	EXPECT_NEAR(c.projection.m[0][0], h * 0.75, 1e-5);
	// These two elements make w equal to the view depth, which the divide turns into near / z.
	EXPECT_EQ(c.projection.m[2][3], 1.0f);
	EXPECT_EQ(c.projection.m[3][3], 0.0f);
}

TEST(CameraTest, TheToolsStartCameraLooksDownTheXAxisAndRaysLeaveThroughThePixel)
{
	Camera camera;
	camera.pos = { 30, 0, 0 };
	camera.lookat = { 0, 0, 0 };
	const CameraRecord c = MakeCameraRecord(camera, 640, 480);
	ASSERT_TRUE(c.valid);
	// The origin is straight ahead at view depth 30; (0, 0, 1) is to the right on screen (x > 0 in clip space).
	double o[3], d[3];
	// Pixel coordinates name corners, not pixel centres, so (320, 240) is exactly the middle of
	// 640 x 480 and gives the view direction.
	ASSERT_TRUE(RayThrough(c, 320, 240, o, d));
	EXPECT_DOUBLE_EQ(o[0], 30);
	EXPECT_NEAR(d[0], -1, 1e-6);
	EXPECT_NEAR(d[1], 0, 1e-6);
	EXPECT_NEAR(d[2], 0, 1e-6);
	// The top-left corner's ray, then the point where it meets the plane x = 0, projected back, lands on pixel (0, 0).
	ASSERT_TRUE(RayThrough(c, 0, 0, o, d));
	// Solves o.x + t * d.x = 0. The camera looks down -x, so d.x is not 0 for this ray.
	const double t = -o[0] / d[0];
	const double p[3] = { o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2] };
	double clip[4] = {};
	for (int j = 0; j < 4; ++j) clip[j] = p[0] * c.viewProjection.m[0][j] + p[1] * c.viewProjection.m[1][j] + p[2] * c.viewProjection.m[2][j] + c.viewProjection.m[3][j];
	// Pixel (0, 0) is x = -1 and y = +1 in clip space after the divide, as y points up there and
	// down on screen.
	EXPECT_NEAR(clip[0] / clip[3], -1, 1e-5);
	EXPECT_NEAR(clip[1] / clip[3], 1, 1e-5);
	EXPECT_GT(p[1], 0);   // top: up
	EXPECT_LT(p[2], 0);   // left: -z, seen from +x
	// The inverse view-projection undoes the view-projection.
	const Float4x4 one = Multiply(c.viewProjection, c.inverseViewProjection);
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j) EXPECT_NEAR(one.m[i][j], i == j ? 1 : 0, 1e-4) << i << "," << j;
}

TEST(CameraTest, DegenerateCamerasAreNotValidAndGiveNoRay)
{
	// Each row makes one change to a default camera. The last check of the test shows that the
	// default itself is valid, so a refusal comes from that change alone.
	const auto with = [](std::function<void(Camera&)> change, int32_t w = 640, int32_t h = 480) {
		Camera c;
		change(c);
		return MakeCameraRecord(c, w, h);
	};
	const struct
	{
		const char* name;
		CameraRecord record;
	} rows[] = {
		{ "position on the look-at point", with([](Camera& c) { c.lookat = c.pos; }) },
		{ "up along the view", with([](Camera& c) { c.pos = { 0, 10, 0 }; c.lookat = { 0, 0, 0 }; }) },
		{ "fov 0", with([](Camera& c) { c.fov = 0; }) },
		{ "fov 180", with([](Camera& c) { c.fov = 180; }) },
		{ "near clip 0", with([](Camera& c) { c.nearClip = 0; }) },
		{ "near clip -1", with([](Camera& c) { c.nearClip = -1; }) },
		{ "NaN position", with([](Camera& c) { c.pos.x = std::nan(""); }) },
		{ "zero render size", with([](Camera&) {}, 0, 0) },
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		EXPECT_FALSE(row.record.valid);
		// The sevens show that a refused ray leaves the caller's origin as it was.
		double o[3] = { 7, 7, 7 }, d[3] = { 7, 7, 7 };
		EXPECT_FALSE(RayThrough(row.record, 1, 1, o, d));
		EXPECT_EQ(o[0], 7);
		// Even a record that is not valid must hold finite numbers, also for the camera with a NaN
		// position.
		for (const auto& r : row.record.viewProjection.m)
			for (const float v : r) EXPECT_TRUE(std::isfinite(v));
	}
	EXPECT_TRUE(with([](Camera&) {}).valid);
}

TEST(LightBufferTest, LightsAmbientCameraAndFogLieAtTheirOffsets)
{
	std::array<Light, kMaxLights> lights{};
	lights[3].type = LightType::Point;
	lights[3].position = { 1, 2, 3 };
	lights[3].attenuation = { 1, 0.5, 0.25 };
	lights[3].color = ColorF(1, 0.5, 0, 1);
	lights[7].type = LightType::Directional;
	// Directions are normalised on the way into the buffer: this one of length 2 becomes (0, -1,
	// 0), and { 3, 0, 4 } of length 5 becomes (0.6, 0, 0.8).
	lights[7].direction = { 0, -2, 0 };
	lights[7].color = ColorF(0.5, 0.5, 0.5, 1);
	lights[9].type = 5;   // no such kind: off
	lights[100].type = LightType::Directional;
	lights[100].direction = { 3, 0, 4 };
	lights[100].color = ColorF(1, 1, 1, 1);
	FogParameters fog;
	fog.type = 1;
	fog.color = ColorF(0.5, 0.25, 1, 0.75);
	fog.parameters[0] = 10;
	fog.parameters[1] = 100;
	uint8_t bytes[kLightBufferSize];
	BuildLightBuffer(lights, ColorF(0.5, 0.5, 0.5, 1), { 30, 0, -5 }, fog, bytes);

	// The same by hand.
	std::vector<uint8_t> expected(kLightBufferSize, 0);
	// Offsets are in bytes and values are floats; what no call writes stays 0 and is compared as
	// well.
	const auto put = [&](uint32_t offset, std::vector<float> v) { std::memcpy(&expected[offset], v.data(), v.size() * 4); };
	const float h = float(std::pow(0.5, 2.2)), q = float(std::pow(0.25, 2.2));
	// Lights are packed without gaps, 12 floats or 48 bytes each: first the directional ones in
	// slot order, then the point lights. Slot 100 therefore comes before slot 3.
	put(0, { 0, -1, 0, 0, h, h, h, 0 });                      // slot 7, directional
	put(48, { 0.6f, 0, 0.8f, 0, 1, 1, 1, 0 });                // slot 100, directional
	put(96, { 1, 2, 3, 0, 1, h, 0, 0, 1, 0.5f, 0.25f, 0 });   // slot 3, point
	put(6144, { h, h, h, 0 });
	put(6160, { 30, 0, -5 });
	// The first number counts the directional lights, the second is where the point lights end: 2
	// + 1 = 3. Slot 9 with its unknown type is in neither.
	const int32_t counts[2] = { 2, 3 };
	std::memcpy(&expected[6172], &counts[0], 4);
	std::memcpy(&expected[6176], &counts[1], 4);
	// The fog colour is made linear like the lights' colours, but its alpha stays 0.75.
	put(6192, { h, q, 1, 0.75f });
	put(6208, { 10, 100, 0, 0 });
	for (uint32_t i = 0; i < kLightBufferSize; i += 4)
	{
		float a, b;
		std::memcpy(&a, bytes + i, 4);
		std::memcpy(&b, &expected[i], 4);
		// The counts are integers. Read as floats they would be tiny values that a tolerance of
		// 1e-6 lets pass whatever they are, so their bytes are compared.
		if (i == 6172 || i == 6176) EXPECT_EQ(std::memcmp(bytes + i, &expected[i], 4), 0) << "offset " << i;
		else EXPECT_NEAR(a, b, 1e-6) << "offset " << i;
	}
	// Types outside the known range fall back to 0, while 4 is still passed through.
	EXPECT_EQ(FogKind(7), 0);
	EXPECT_EQ(FogKind(-1), 0);
	EXPECT_EQ(FogKind(4), 4);
}
