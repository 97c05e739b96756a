// CShaderD3D11: the engine's vertex and pixel shaders. At start-up it reads "VS.KELVO" and "PS.KELVO" (one name per
// line, empty lines skipped, the first line of a name wins) and each listed "Name.vs" / "Name.ps": GLSL 4.50 text
// of one stage, kept in memory and compiled into a separable program at once ("D3D11.bPreloadShader") or at its
// first bind. Binding is by name, stage by stage on the device's one program pipeline, and rebinding the name
// already bound does nothing. A shader that does not compile binds as no shader, so its draws draw nothing.
// Threads: init on the window thread during graphics start-up; everything else on the application thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include "Base/HandleManager.hpp"
#include "Core/Interfaces/IKelvoShader.hpp"
#include "Graphics/GL/GpuDevice.hpp"

namespace kvo
{
	class CShaderD3D11 : public IKelvoShader
	{
	public:
		// The folder of the list files and the shaders, with a trailing slash; preload: compile at init or at the
		// first bind (by default as "D3D11.bPreloadShader" says, false when it is not set).
		explicit CShaderD3D11(String folder = u"engine/shaders/gl/", std::optional<bool> preload = std::nullopt);
		~CShaderD3D11() override;

		bool init(gpu::GpuDevice* device) override;
		uint32_t createVertexShader(IReader& reader, bool preload) override;
		uint32_t createPixelShader(IReader& reader, bool preload) override;
		void releaseVertexShader(uint32_t id) override;
		void releasePixelShader(uint32_t id) override;
		const std::string& getVertexShaderData(uint32_t id) override;
		const std::string& getPixelShaderData(uint32_t id) override;
		void setVertexShader(const String& name) override;
		void setPixelShader(const String& name) override;
		VertexShaderHandle getVertexShader(const String& name) override;
		PixelShaderHandle getPixelShader(const String& name) override;
		void setConstantBuffer(int32_t stage, uint32_t slot, ConstantBufferBase& buffer) override;
		const gpu::GpuShaderStage* getVertexShaderStage(uint32_t id) override;

		// The compiled pixel stage of an ID, as getVertexShaderStage.
		const gpu::GpuShaderStage* getPixelShaderStage(uint32_t id);
		// Forgets what is bound, so the next bind reaches the device.
		void invalidate();

		// The shader data records: the GLSL text and the program made from it.
		struct ShaderRecord
		{
			std::string source;
			std::unique_ptr<gpu::GpuShaderStage> stage;
			bool attempted = false;   // compiled, successfully or not
		};

	private:
		// One stage's manager, name table, owner registration and bound state.
		template <class Tag>
		struct Kind : IHandleOwner
		{
			Kind(gpu::Stage s, String n) : stage(s), name(n), manager(n), registration(this) {}
			void releaseHandle(uint32_t id) override { manager.erase(id); }
			gpu::Stage stage;
			String name;                       // "VertexShader", "PixelShader"
			HandleManager<ShaderRecord> manager;
			std::unordered_map<String, std::shared_ptr<const KelvoHandle<Tag>>> names;
			std::shared_ptr<const KelvoHandle<Tag>> null;
			const void* bound = nullptr;       // the handle last bound
			const gpu::GpuShaderStage* boundStage = nullptr;
			std::set<String> reportedUnknown;
			HandleOwnerRegistration<Tag> registration;
		};

		template <class Tag> uint32_t create(Kind<Tag>& kind, IReader& reader, bool preload);
		template <class Tag> bool load(Kind<Tag>& kind, const String& listFile, const char16_t* extension, bool preload);
		template <class Tag> void bind(Kind<Tag>& kind, const String& name);
		template <class Tag> void release(Kind<Tag>& kind, uint32_t id);
		const gpu::GpuShaderStage* compile(ShaderRecord& record, gpu::Stage stage);

		String m_folder;
		std::optional<bool> m_preload;
		gpu::GpuDevice* m_device = nullptr;
		Kind<VertexShaderTag> m_vertex{ gpu::Stage::Vertex, u"VertexShader" };
		Kind<PixelShaderTag> m_pixel{ gpu::Stage::Pixel, u"PixelShader" };
	};
}
