// Recording of the 3D scene's command lists.
#include "SceneCommands.hpp"
#include <bit>
#include <cmath>
#include "Graphics/GL/GpuTypes.hpp"

namespace kvo
{
	Float4 LinearColour(const ColorF& c)
	{
		// Negative components are raised to 0 first, since pow of a negative base with exponent
		// 2.2 is NaN. A component of 0.5 becomes about 0.218.
		const auto lin = [](double v) { return float(std::pow(std::max(v, 0.0), 2.2)); };
		return { lin(c.r), lin(c.g), lin(c.b), float(c.a) };
	}

	SceneCommandList::SceneCommandList(const bool forward)
		: m_forward(forward)
	{
		// The states have to be set before reset, which records them as the list's first commands.
		resetStates();
		reset();
	}

	void SceneCommandList::resetStates()
	{
		m_blend = gpu::Preset::Blend[1];
		m_raster = gpu::Preset::Raster[0];
		m_depthStencil = gpu::Preset::DepthStencil[1];
		m_stencilRef = 0;
		m_samplers = { gpu::Preset::Sampler[2], gpu::Preset::Sampler[2], 0 };
	}

	// The payload holds five words and the copy is not bounded, so callers must pass at most five.
	// Words not given stay 0.
	void SceneCommandList::push(const CommandKind kind, const std::initializer_list<uint32_t> payload)
	{
		SceneCommand c;
		c.kind = kind;
		size_t i = 0;
		for (const uint32_t word : payload) c.payload[i++] = word;
		m_commands.push_back(c);
	}

	void SceneCommandList::pushStates()
	{
		// Only the forward list opens with its blend state; for the deferred list renderGeometry
		// sets the blend preset before the replay.
		if (m_forward) push(CommandKind::Blend, { m_blend });
		push(CommandKind::Rasterizer, { uint32_t(m_raster), uint32_t(m_raster >> 32) });
		push(CommandKind::DepthStencil, { uint32_t(m_depthStencil), uint32_t(m_depthStencil >> 32) });
		push(CommandKind::StencilReference, { m_stencilRef });
		for (uint32_t slot = 0; slot < kSamplerSlots; ++slot)
		{
			// A packed value of 0 means that no sampler was chosen for the slot, as for slot 2 at
			// the start, and nothing is recorded for it.
			if (m_samplers[slot] != 0) push(CommandKind::Sampler, { slot, uint32_t(m_samplers[slot]), uint32_t(m_samplers[slot] >> 32) });
		}
	}

	void SceneCommandList::reset()
	{
		m_commands.clear();
		m_matrices.clear();
		m_colours.clear();
		m_meshes.clear();
		m_textures.clear();
		m_fogRecords.clear();
		m_lightRecords.clear();
		// Forgetting the mesh, variant and textures makes the next draw record them again. Without
		// this the new list would rely on bindings whose commands and handles were just cleared.
		m_meshKnown = false;
		m_variant = 0;
		m_textureKnown = {};
		pushStates();
		if (m_forward)
		{
			for (uint32_t slot = 0; slot < 2; ++slot)
			{
				push(CommandKind::Texture, { slot, 0 });
				m_boundTextures[slot] = 0;
				m_textureKnown[slot] = true;
			}
			// The current fog becomes record 0 of the new list, and the light below likewise, so
			// their commands can refer to index 0.
			m_fogRecords.push_back(m_fog);
			push(CommandKind::Fog, { 0 });
			const Float4 a = LinearColour(m_ambient);
			push(CommandKind::Ambient, { std::bit_cast<uint32_t>(a.x), std::bit_cast<uint32_t>(a.y), std::bit_cast<uint32_t>(a.z), std::bit_cast<uint32_t>(1.0f) });
			m_lightRecords.push_back(m_light);
			push(CommandKind::Light, { 0 });
		}
	}

	void SceneCommandList::setBlendState(const uint32_t packed)
	{
		if (packed == m_blend) return;
		m_blend = packed;
		push(CommandKind::Blend, { packed });
	}

	void SceneCommandList::setRasterizerState(const uint64_t packed)
	{
		if (packed == m_raster) return;
		m_raster = packed;
		push(CommandKind::Rasterizer, { uint32_t(packed), uint32_t(packed >> 32) });
	}

	void SceneCommandList::setDepthStencilState(const uint64_t packed)
	{
		if (packed == m_depthStencil) return;
		m_depthStencil = packed;
		push(CommandKind::DepthStencil, { uint32_t(packed), uint32_t(packed >> 32) });
	}

	void SceneCommandList::setStencilReference(const uint8_t reference)
	{
		if (reference == m_stencilRef) return;
		m_stencilRef = reference;
		push(CommandKind::StencilReference, { reference });
	}

	void SceneCommandList::setSamplerState(const uint32_t slot, const uint64_t packed)
	{
		if (slot >= kSamplerSlots || packed == m_samplers[slot]) return;
		m_samplers[slot] = packed;
		push(CommandKind::Sampler, { slot, uint32_t(packed), uint32_t(packed >> 32) });
	}

	namespace
	{
		bool SameFog(const FogParameters& a, const FogParameters& b)
		{
			// Compared exactly, component by component; a NaN never equals itself, so such a fog
			// is recorded on every call.
			return a.type == b.type && a.color.r == b.color.r && a.color.g == b.color.g && a.color.b == b.color.b &&
				a.color.a == b.color.a && std::equal(a.parameters, a.parameters + 4, b.parameters);
		}

		bool SameLight(const Light& a, const Light& b)
		{
			const auto same3 = [](const Double3& p, const Double3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
			return a.type == b.type && a.color.r == b.color.r && a.color.g == b.color.g && a.color.b == b.color.b &&
				a.color.a == b.color.a && same3(a.attenuation, b.attenuation) && same3(a.direction, b.direction) &&
				same3(a.position, b.position);
		}
	}

	void SceneCommandList::setFog(const FogParameters& fog)
	{
		if (SameFog(fog, m_fog)) return;
		m_fog = fog;
		// The deferred list only remembers the value. The forward list adds a record instead of
		// changing the last one, because draws already recorded refer to the earlier index.
		if (!m_forward) return;
		m_fogRecords.push_back(fog);
		push(CommandKind::Fog, { uint32_t(m_fogRecords.size() - 1) });
	}

	void SceneCommandList::setAmbient(const ColorF& color)
	{
		if (color.r == m_ambient.r && color.g == m_ambient.g && color.b == m_ambient.b && color.a == m_ambient.a) return;
		m_ambient = color;
		if (!m_forward) return;
		const Float4 a = LinearColour(color);
		push(CommandKind::Ambient, { std::bit_cast<uint32_t>(a.x), std::bit_cast<uint32_t>(a.y), std::bit_cast<uint32_t>(a.z), std::bit_cast<uint32_t>(1.0f) });
	}

	void SceneCommandList::setLight(const Light& light)
	{
		if (SameLight(light, m_light)) return;
		m_light = light;
		if (!m_forward) return;
		m_lightRecords.push_back(light);
		push(CommandKind::Light, { uint32_t(m_lightRecords.size() - 1) });
	}

	bool SceneCommandList::draw(const MeshHandle& mesh, const uint32_t meshIndices, const uint32_t start, uint32_t count,
		const TextureHandle& texture, const Float4x4& world, const ColorF& color, const bool particle)
	{
		// The start test also refuses a mesh with no indices. Everything is checked before the
		// first push_back, so a refused draw leaves the lists unchanged.
		if (!mesh || start >= meshIndices || count == 0 || (particle && (!texture || !m_forward))) return false;
		for (const auto& row : world.m)
		{
			for (const float v : row)
			{
				if (!std::isfinite(v)) return false;
			}
		}
		// Cuts the range at the mesh's end: with 36 indices, start 30 and count 12, 6 are drawn.
		// The subtraction cannot wrap, as start is below meshIndices here.
		count = std::min(count, meshIndices - start);
		// Each accepted draw adds exactly one matrix and one colour, merged or not. The replay
		// steps through both arrays by instance count and depends on this.
		m_matrices.push_back(world);
		Float4 c = LinearColour(color);
		// Deferred geometry is opaque.
		if (!m_forward) c.w = 1.0f;
		m_colours.push_back(c);

		const uint32_t meshId = mesh->id();
		if (!m_meshKnown || meshId != m_mesh)
		{
			m_mesh = meshId;
			m_meshKnown = true;
			// The handle is kept with the command, so the mesh outlives the caller's own handle
			// until reset.
			m_meshes.push_back(mesh);
			push(CommandKind::Mesh, { meshId });
		}
		const uint32_t variant = particle ? 5 : texture ? 2 : 1;
		if (variant != m_variant)
		{
			m_variant = variant;
			push(CommandKind::Variant, { variant });
		}
		// An untextured draw leaves slot 0 as it was, so a later draw with the same texture needs
		// no new command.
		if (texture)
		{
			const uint32_t textureId = texture->id();
			if (!m_textureKnown[0] || m_boundTextures[0] != textureId)
			{
				m_boundTextures[0] = textureId;
				m_textureKnown[0] = true;
				m_textures.push_back(texture);
				push(CommandKind::Texture, { 0, textureId });
			}
		}

		if (!m_commands.empty())
		{
			SceneCommand& last = m_commands.back();
			// Merging needs the very last command to be a draw of the same range; a change of
			// state, mesh, variant or texture in between prevents it. Three equal draws of 36
			// indices become one command { 0, 36, 3 } with three matrices.
			if (last.kind == CommandKind::Draw && last.payload[0] == start && last.payload[1] == count)
			{
				// At 1024 instances the Empty command becomes the last one, so the next equal draw
				// no longer finds a Draw to extend and starts a new one.
				if (++last.payload[2] == kMaxInstances) push(CommandKind::Empty, {});
				return true;
			}
		}
		push(CommandKind::Draw, { start, count, 1 });
		return true;
	}
}
