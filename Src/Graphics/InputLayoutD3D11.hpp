// CInputLayoutD3D11: vertex layouts (one vertex array object each) made from element lists. Semantics map to fixed
// attribute locations (POSITION0 0, TEXCOORD0 1, COLOR0 2, NORMAL0 3), so every engine shader reads its inputs at
// the same places; a layout is refused when an active input of its vertex shader has no element. The null layout
// (ID 0) is the 20-byte 2D sprite vertex, built against the vertex shader "Sprite".
// Threads: init on the window thread during graphics start-up; everything else on the application thread.
#pragma once

#include <optional>
#include "Base/HandleManager.hpp"
#include "Core/Interfaces/IKelvoInputLayout.hpp"
#include "Core/Interfaces/IKelvoShader.hpp"
#include "Graphics/GL/GpuDevice.hpp"

namespace kvo
{
	class CInputLayoutD3D11 : public IKelvoInputLayout, IHandleOwner
	{
	public:
		// shaders: the shader service the vertex shaders come from (the engine's when null).
		explicit CInputLayoutD3D11(IKelvoShader* shaders = nullptr);
		~CInputLayoutD3D11() override;

		bool init(gpu::GpuDevice* device) override;
		uint32_t create(const std::vector<InputElementDesc>& elements, uint32_t vertexShader) override;
		void release(uint32_t id) override;
		void set(uint32_t id) override;
		void setNone() override;
		void bind(uint32_t layout) override { set(layout); }

		// The attribute location of a semantic; nothing for one outside the table.
		static std::optional<uint32_t> Location(const std::string& semantic, uint32_t index);
		// The elements as the GPU layer takes them; nothing for an unknown semantic or format.
		static std::optional<std::vector<gpu::VertexElement>> Convert(const std::vector<InputElementDesc>& elements);

		struct InputLayout11
		{
			std::unique_ptr<gpu::GpuVertexLayout> layout;
		};

	private:
		void releaseHandle(uint32_t id) override { release(id); }
		uint32_t make(const std::vector<InputElementDesc>& elements, uint32_t vertexShader, std::shared_ptr<InputLayout11>* out);

		IKelvoShader* m_shaders;
		gpu::GpuDevice* m_device = nullptr;
		HandleManager<InputLayout11> m_manager{ u"InputLayout" };
		HandleOwnerRegistration<InputLayoutTag> m_registration{ this };
	};
}
