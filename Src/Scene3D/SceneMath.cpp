// Camera matrices, rays and the light buffers.
#include "SceneMath.hpp"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include "SceneCommands.hpp"

namespace kvo
{
	namespace
	{
		// Turns a camera into view and projection matrices, pixels into world rays, and lights
		// into bytes laid out for the shaders. MakeCameraRecord checks its input, builds the view
		// with LookTo, multiplies it by the projection and inverts the result; RayThrough later
		// works from that finished record and refuses one that is not valid. The light writers are
		// separate from the camera path and place values at fixed byte offsets through PutFloats
		// and PutInt. Vector and matrix arithmetic runs in doubles and narrows to float when
		// stored. No state is kept between calls.
		struct V3
		{
			double x, y, z;
		};
		V3 Sub(V3 a, V3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
		double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
		V3 Cross(V3 a, V3 b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
		double Length(V3 a) { return std::sqrt(Dot(a, a)); }
		V3 Scale(V3 a, double s) { return { a.x * s, a.y * s, a.z * s }; }
		V3 From(const Double3& d) { return { d.x, d.y, d.z }; }
		bool Finite(const Double3& d) { return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z); }

		// Look-to, left-handed: false when the direction is null or the up vector lies along it.
		bool LookTo(V3 eye, V3 dir, V3 up, Float4x4& out)
		{
			const double dl = Length(dir);
			// Written as a negated comparison so that a NaN length fails as well as a null
			// direction.
			if (!(dl > 1e-12)) return false;
			const V3 z = Scale(dir, 1 / dl);
			V3 x = Cross(up, z);
			const double xl = Length(x);
			// The cross product's length is |up| times the sine of the angle to the view
			// direction, so scaling the limit by |up| makes the test depend on the angle alone. A
			// zero up vector gives 0 and fails too.
			if (!(xl > 1e-9 * std::max(Length(up), 1e-300))) return false;
			x = Scale(x, 1 / xl);
			const V3 y = Cross(z, x);
			// The axes stand in the columns because points are row vectors, and the last row moves
			// the eye to the origin. An eye at (0, 0, -5) looking along +z gets 5 as its last z
			// term, so the world origin lands at view depth 5.
			const double m[4][4] = {
				{ x.x, y.x, z.x, 0 },
				{ x.y, y.y, z.y, 0 },
				{ x.z, y.z, z.z, 0 },
				{ -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1 },
			};
			// The output is written only after both checks have passed; a failed call leaves the
			// caller's matrix as it was.
			for (int r = 0; r < 4; ++r)
				for (int c = 0; c < 4; ++c) out.m[r][c] = float(m[r][c]);
			return true;
		}

		// The offset is in bytes and advances by 4 per value. Nothing checks the end of the
		// buffer, so the caller must keep offset plus 4 times the count inside it.
		void PutFloats(uint8_t* out, uint32_t offset, std::initializer_list<float> values)
		{
			for (const float v : values)
			{
				std::memcpy(out + offset, &v, 4);
				offset += 4;
			}
		}

		void PutInt(uint8_t* out, uint32_t offset, int32_t value) { std::memcpy(out + offset, &value, 4); }
	}

	// With row vectors the left factor applies first, so Multiply(view, projection) takes a point
	// through the view and then the projection.
	Float4x4 Multiply(const Float4x4& a, const Float4x4& b)
	{
		Float4x4 r;
		for (int i = 0; i < 4; ++i)
		{
			for (int j = 0; j < 4; ++j)
			{
				double s = 0;
				for (int k = 0; k < 4; ++k) s += double(a.m[i][k]) * b.m[k][j];
				r.m[i][j] = float(s);
			}
		}
		return r;
	}

	Float4x4 Inverse(const Float4x4& source)
	{
		// Gauss-Jordan with partial pivoting in doubles.
		double a[4][8];
		for (int i = 0; i < 4; ++i)
		{
			for (int j = 0; j < 4; ++j)
			{
				a[i][j] = source.m[i][j];
				a[i][j + 4] = i == j ? 1 : 0;
			}
		}
		for (int c = 0; c < 4; ++c)
		{
			int pivot = c;
			for (int r = c + 1; r < 4; ++r)
			{
				if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
			}
			if (!(std::abs(a[pivot][c]) > 0)) return Float4x4{};
			// The whole eight-wide row is swapped, so the right half, which becomes the inverse,
			// goes through the same row operations as the left.
			std::swap(a[c], a[pivot]);
			const double inv = 1 / a[c][c];
			for (double& v : a[c]) v *= inv;
			// Clears the column above the pivot as well as below it, so no back substitution is
			// needed afterwards.
			for (int r = 0; r < 4; ++r)
			{
				if (r == c) continue;
				const double f = a[r][c];
				for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
			}
		}
		Float4x4 r;
		for (int i = 0; i < 4; ++i)
			for (int j = 0; j < 4; ++j) r.m[i][j] = float(a[i][j + 4]);
		return r;
	}

	CameraRecord MakeCameraRecord(const Camera& camera, const int32_t width, const int32_t height)
	{
		CameraRecord r;
		r.camera = camera;
		r.width = width;
		r.height = height;
		const bool inputs = Finite(camera.pos) && Finite(camera.lookat) && Finite(camera.up) && std::isfinite(camera.fov) &&
			std::isfinite(camera.nearClip) && camera.fov > 0 && camera.fov < 180 && camera.nearClip > 0 && width > 0 && height > 0;
		// Early returns hand back the camera and size but never reach the line that sets valid, so
		// callers must test valid before they use the matrices.
		if (!inputs) return r;
		const V3 eye = From(camera.pos), dir = Sub(From(camera.lookat), eye);
		if (!LookTo(eye, dir, From(camera.up), r.view)) return r;
		// The upright view: along the same direction with up (0, 1, 0); looking straight up or down it has no
		// side, and the plain view stands in.
		if (!LookTo(eye, dir, { 0, 1, 0 }, r.uprightView)) r.uprightView = r.view;
		r.inverseView = Inverse(r.view);

		const double aspect = double(width) / double(height);
		// The field of view is the full vertical angle in degrees; dividing by 360 instead of 180
		// halves it. At 90 degrees h is 1, and a 1920 x 1080 target gives w = 0.5625.
		const double h = 1 / std::tan(camera.fov * std::numbers::pi / 360);
		const double w = h / aspect;
		const double zn = 1e24, zf = camera.nearClip;
		// With nearClip 0.5, range is about -5e-25, so element (3, 2) comes to 0.5 and element (2,
		// 2) is nearly 0. Depth is then 1 at z = 0.5 and 0.01 at z = 50.
		const double range = zf / (zf - zn);
		Float4x4 p;
		p.m[0][0] = float(w);
		p.m[1][1] = float(h);
		p.m[2][2] = float(-range);
		p.m[2][3] = 1;
		p.m[3][2] = float(-range * zn);
		p.m[3][3] = 0;
		r.projection = p;
		r.viewProjection = Multiply(r.view, r.projection);
		r.inverseViewProjection = Inverse(r.viewProjection);
		r.valid = true;
		return r;
	}

	bool RayThrough(const CameraRecord& c, const double x, const double y, double origin[3], double direction[3])
	{
		if (!c.valid) return false;
		// The point on the near plane under the pixel, in view space, then into the world by the inverse view.
		const double t = std::tan(c.camera.fov * std::numbers::pi / 360);
		const double aspect = double(c.width) / double(c.height);
		// Pixel y grows downwards and NDC y upwards, hence the flip. On a 1920 x 1080 target (0,
		// 0) maps to (-1, 1) and (960, 540) to (0, 0); whole numbers are pixel corners, and
		// positions outside the target are accepted.
		const double ndcX = x * 2 / c.width - 1, ndcY = 1 - y * 2 / c.height;
		const double n = c.camera.nearClip;
		const double v[3] = { ndcX * t * aspect * n, ndcY * t * n, n };
		// View rows are the world axes' components: world = eye + v.x * X + v.y * Y + v.z * Z, with X, Y, Z the
		// view matrix's columns.
		double d[3];
		// Only the rotation is applied, since this is a direction from the eye; the view's
		// translation row must stay out of it.
		for (int i = 0; i < 3; ++i) d[i] = v[0] * c.view.m[i][0] + v[1] * c.view.m[i][1] + v[2] * c.view.m[i][2];
		const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
		if (!(len > 0) || !std::isfinite(len)) return false;
		origin[0] = c.camera.pos.x;
		origin[1] = c.camera.pos.y;
		origin[2] = c.camera.pos.z;
		for (int i = 0; i < 3; ++i) direction[i] = d[i] / len;
		return true;
	}

	int32_t FogKind(const int32_t type)
	{
		return type >= 0 && type <= 4 ? type : 0;
	}

	void BuildLightBuffer(const std::array<Light, kMaxLights>& lights, const ColorF& ambient, const Double3& camera,
		const FogParameters& fog, uint8_t out[kLightBufferSize])
	{
		// Clearing first leaves zeros in the unused entries, the padding and the attenuation of
		// directional lights.
		std::memset(out, 0, kLightBufferSize);
		uint32_t entry = 0;
		for (const Light& l : lights)
		{
			if (l.type != LightType::Directional) continue;
			const double len = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y + l.direction.z * l.direction.z);
			// A zero-length direction stays zero instead of dividing by zero, and its light still
			// takes an entry and is counted.
			const double s = len > 0 && std::isfinite(len) ? 1 / len : 0;
			const Float4 c = LinearColour(l.color);
			PutFloats(out, entry * 48, { float(l.direction.x * s), float(l.direction.y * s), float(l.direction.z * s), 0.0f, c.x, c.y, c.z, 0.0f });
			++entry;
		}
		// Taken between the two loops, this is also the index of the first point light. Two
		// directional and three point lights store 2 here and 5 as the total.
		const int32_t directional = int32_t(entry);
		for (const Light& l : lights)
		{
			if (l.type != LightType::Point) continue;
			const Float4 c = LinearColour(l.color);
			PutFloats(out, entry * 48, { float(l.position.x), float(l.position.y), float(l.position.z), 0.0f, c.x, c.y, c.z, 0.0f,
				float(l.attenuation.x), float(l.attenuation.y), float(l.attenuation.z), 0.0f });
			++entry;
		}
		const Float4 a = LinearColour(ambient);
		PutFloats(out, 6144, { a.x, a.y, a.z, 0.0f });
		// Three floats only: the directional count fills the remaining 4 bytes of this 16-byte
		// slot, at 6160 + 12 = 6172.
		PutFloats(out, 6160, { float(camera.x), float(camera.y), float(camera.z) });
		PutInt(out, 6172, directional);
		PutInt(out, 6176, int32_t(entry));
		const Float4 f = LinearColour(fog.color);
		PutFloats(out, 6192, { f.x, f.y, f.z, f.w });
		PutFloats(out, 6208, { float(fog.parameters[0]), float(fog.parameters[1]), float(fog.parameters[2]), float(fog.parameters[3]) });
	}

	// Writes only the range of its own light type, so bytes left by a light of the other type
	// remain unless the caller clears them. The direction goes in unnormalised, unlike in
	// BuildLightBuffer, and a point light has attenuation before colour here.
	void WriteForwardLight(const Light& l, uint8_t out[kForwardLightSize])
	{
		const Float4 c = LinearColour(l.color);
		if (l.type == LightType::Directional)
		{
			PutFloats(out, 0, { float(l.direction.x), float(l.direction.y), float(l.direction.z), 0.0f, c.x, c.y, c.z, 0.0f });
		}
		else if (l.type == LightType::Point)
		{
			PutFloats(out, 32, { float(l.position.x), float(l.position.y), float(l.position.z), 0.0f,
				float(l.attenuation.x), float(l.attenuation.y), float(l.attenuation.z), 0.0f, c.x, c.y, c.z, 0.0f });
		}
	}

	void WriteForwardAmbient(const float linear[3], uint8_t out[kForwardLightSize])
	{
		// Takes values that are already linear and converts nothing. The point light's range ends
		// at byte 80, so the two writers can run in either order.
		PutFloats(out, 80, { linear[0], linear[1], linear[2], 1.0f });
	}
}
