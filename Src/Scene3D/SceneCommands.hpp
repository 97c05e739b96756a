// The 3D scene's recorded frame: a list of six-word commands (five words of payload, then the kind), the world
// matrices and colours of the draws in order, and the handles that keep drawn meshes and textures alive until the
// frame is rendered. One SceneCommandList per renderer; no GPU is touched here, so the recording rules (redundant
// states suppressed, repeated ranges merged into instanced draws of at most 1024) are testable on their own.
// Clearing keeps every vector's storage, so recording allocates nothing once the lists have grown.
// Threads: the application thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include "Core/Interfaces/IKelvoScene.hpp"

namespace kvo
{
	enum class CommandKind : uint32_t
	{
		Empty = 0,          // ends an instanced draw that reached its limit
		Mesh = 1,           // mesh ID
		Blend = 2,          // packed blend state
		Rasterizer = 3,     // packed rasterizer state (two words, low first)
		DepthStencil = 4,   // packed depth-stencil state (two words)
		StencilReference = 5,
		Sampler = 6,        // slot, packed sampler state (two words)
		Texture = 7,        // slot, texture ID
		Variant = 8,        // 1 untextured, 2 textured, 5 particles
		Draw = 9,           // start index, index count, instance count
		Fog = 10,           // index into the fog records (forward)
		Ambient = 11,       // r, g, b, a as float bits (forward)
		Light = 12,         // index into the light records (forward)
	};

	struct SceneCommand
	{
		uint32_t payload[5] = { 0, 0, 0, 0, 0 };
		CommandKind kind = CommandKind::Empty;
	};
	static_assert(sizeof(SceneCommand) == 24, "a command is six 32-bit words");

	struct Float4
	{
		float x = 0, y = 0, z = 0, w = 0;
	};

	// Colour to linear light: r, g, b to the power 2.2, alpha as it is.
	Float4 LinearColour(const ColorF& color);

	class SceneCommandList
	{
	public:
		static constexpr uint32_t kMaxInstances = 1024;
		static constexpr uint32_t kSamplerSlots = 3;

		// forward: the forward renderer's list (fog, ambient and light commands; draw colours keep their alpha).
		explicit SceneCommandList(bool forward);

		// Initial states: blend preset 1, rasterizer preset 0, depth-stencil preset 1 (greater-or-equal), stencil
		// reference 0, sampler preset 2 on slots 0 and 1; no mesh, variant unset.
		void resetStates();
		// Empties the lists and begins anew with the states in effect (and, forward, the null texture on slots 0
		// and 1 and the current fog, ambient colour and light).
		void reset();

		void setBlendState(uint32_t packed);
		void setRasterizerState(uint64_t packed);
		void setDepthStencilState(uint64_t packed);
		void setStencilReference(uint8_t reference);
		void setSamplerState(uint32_t slot, uint64_t packed);
		void setFog(const FogParameters& fog);
		void setAmbient(const ColorF& color);
		void setLight(const Light& light);

		uint32_t blendState() const { return m_blend; }
		uint64_t rasterizerState() const { return m_raster; }
		uint64_t depthStencilState() const { return m_depthStencil; }
		uint8_t stencilReference() const { return m_stencilRef; }
		uint64_t samplerState(uint32_t slot) const { return slot < kSamplerSlots ? m_samplers[slot] : 0; }
		const FogParameters& fog() const { return m_fog; }
		const ColorF& ambient() const { return m_ambient; }
		const Light& light() const { return m_light; }

		// Records a draw of `count` indices from `start` of a mesh that has `meshIndices` indices. False (nothing
		// recorded) when the range starts at or past the end, is empty, or the world matrix is not finite.
		// `particle` selects the particle variant (5; textured, forward list only).
		bool draw(const MeshHandle& mesh, uint32_t meshIndices, uint32_t start, uint32_t count, const TextureHandle& texture,
			const Float4x4& world, const ColorF& color, bool particle = false);

		const std::vector<SceneCommand>& commands() const { return m_commands; }
		const std::vector<Float4x4>& matrices() const { return m_matrices; }
		const std::vector<Float4>& colours() const { return m_colours; }
		const std::vector<FogParameters>& fogRecords() const { return m_fogRecords; }
		const std::vector<Light>& lightRecords() const { return m_lightRecords; }
		// Draws recorded since the last reset (an instanced draw counts once per instance).
		uint32_t drawCount() const { return uint32_t(m_matrices.size()); }
		bool hasWork() const { return !m_matrices.empty(); }

	private:
		void push(CommandKind kind, std::initializer_list<uint32_t> payload);
		void pushStates();

		bool m_forward;
		std::vector<SceneCommand> m_commands;
		std::vector<Float4x4> m_matrices;
		std::vector<Float4> m_colours;
		std::vector<MeshHandle> m_meshes;
		std::vector<TextureHandle> m_textures;
		std::vector<FogParameters> m_fogRecords;
		std::vector<Light> m_lightRecords;

		uint32_t m_blend = 0;
		uint64_t m_raster = 0;
		uint64_t m_depthStencil = 0;
		uint8_t m_stencilRef = 0;
		std::array<uint64_t, kSamplerSlots> m_samplers{};
		std::array<uint32_t, kSamplerSlots> m_boundTextures{};
		std::array<bool, kSamplerSlots> m_textureKnown{};
		uint32_t m_mesh = 0;
		bool m_meshKnown = false;
		uint32_t m_variant = 0;
		FogParameters m_fog;
		ColorF m_ambient{ 0.1, 0.1, 0.1, 1.0 };
		Light m_light;
	};
}
