// The input-layout service's interface: vertex layouts made from element lists and checked against a vertex shader.
// Started by the graphics service on the window thread with the GPU device; everything else on the application
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "Base/KelvoHandle.hpp"

namespace kvo
{
	namespace gpu { class GpuDevice; }

	// Element formats, numbered as the engine's element descriptions number them.
	namespace InputFormat
	{
		inline constexpr uint32_t R32G32B32A32_FLOAT = 2;
		inline constexpr uint32_t R32G32B32_FLOAT = 6;
		inline constexpr uint32_t R32G32_FLOAT = 16;
		inline constexpr uint32_t R8G8B8A8_UNORM = 28;
		inline constexpr uint32_t R32_FLOAT = 41;
	}
	// Offset taken from the end of the previous element of the same slot.
	inline constexpr uint32_t kAppendAlignedElement = 0xffffffffu;

	struct InputElementDesc
	{
		std::string semanticName;       // "POSITION", "TEXCOORD", "COLOR", "NORMAL"
		uint32_t semanticIndex = 0;
		uint32_t format = InputFormat::R32G32B32A32_FLOAT;
		uint32_t inputSlot = 0;
		uint32_t alignedByteOffset = 0;
		uint32_t inputSlotClass = 0;    // 0 per vertex, 1 per instance
		uint32_t instanceDataStepRate = 0;
	};

	struct VertexShaderTag;
	struct InputLayoutTag;
	using InputLayoutHandle = std::shared_ptr<const KelvoHandle<InputLayoutTag>>;

	class IKelvoInputLayout
	{
	public:
		virtual ~IKelvoInputLayout() = default;
		// Builds the null layout (ID 0, the 2D sprite vertex) against the vertex shader "Sprite".
		virtual bool init(gpu::GpuDevice* device) = 0;
		// ID 0 (logged) for an empty list, the null vertex shader, or a shader input without an element.
		virtual uint32_t create(const std::vector<InputElementDesc>& elements, uint32_t vertexShader) = 0;
		virtual void release(uint32_t id) = 0;
		// Binds a layout; the one last bound is not bound again.
		virtual void set(uint32_t id) = 0;
		// Binds the empty layout of attribute-less draws and forgets the last one.
		virtual void setNone() = 0;
		// The graphics service's forwarding of layout binds: the same as set.
		virtual void bind(uint32_t layout) = 0;
	};
}
