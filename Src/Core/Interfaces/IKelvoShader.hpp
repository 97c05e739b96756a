// The shader service's interface: the engine's vertex and pixel shaders, loaded at start-up from the two list files
// of "engine/shaders/gl/" and bound by name. Started by the graphics service on the window thread with the GPU
// device (the device and its immediate context in one); every other operation runs on the application thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include "Base/IReader.hpp"
#include "Base/KelvoHandle.hpp"
#include "Base/String.hpp"

namespace kvo
{
	namespace gpu { class GpuDevice; class GpuShaderStage; }
	class ConstantBufferBase;

	struct VertexShaderTag;
	struct PixelShaderTag;
	// What the name tables hold; the last copy of a handle releases its shader.
	using VertexShaderHandle = std::shared_ptr<const KelvoHandle<VertexShaderTag>>;
	using PixelShaderHandle = std::shared_ptr<const KelvoHandle<PixelShaderTag>>;

	// Stages of setConstantBuffer.
	namespace ShaderStage
	{
		inline constexpr int32_t Vertex = 0;
		inline constexpr int32_t Pixel = 1;
	}

	class IKelvoShader
	{
	public:
		virtual ~IKelvoShader() = default;
		// Reads both list files and every listed file (compiling them too under "D3D11.bPreloadShader"); false when
		// a list file cannot be opened.
		virtual bool init(gpu::GpuDevice* device) = 0;
		// From GLSL text; ID 0 (logged) for an empty reader.
		virtual uint32_t createVertexShader(IReader& reader, bool preload) = 0;
		virtual uint32_t createPixelShader(IReader& reader, bool preload) = 0;
		virtual void releaseVertexShader(uint32_t id) = 0;
		virtual void releasePixelShader(uint32_t id) = 0;
		// The text a shader was made from (empty for ID 0 and unknown IDs).
		virtual const std::string& getVertexShaderData(uint32_t id) = 0;
		virtual const std::string& getPixelShaderData(uint32_t id) = 0;
		// Binds by name; an unlisted name binds no shader (reported once per name).
		virtual void setVertexShader(const String& name) = 0;
		virtual void setPixelShader(const String& name) = 0;
		// The handle of a listed name; the null handle (ID 0) otherwise.
		virtual VertexShaderHandle getVertexShader(const String& name) = 0;
		virtual PixelShaderHandle getPixelShader(const String& name) = 0;
		// Binds one buffer to one slot of stage 0 (vertex) or 1 (pixel), creating it first; other stages do nothing.
		virtual void setConstantBuffer(int32_t stage, uint32_t slot, ConstantBufferBase& buffer) = 0;
		// The compiled vertex stage of an ID (compiled now if it was not yet); nullptr for ID 0 or a shader that
		// does not compile. Input layouts are checked against it.
		virtual const gpu::GpuShaderStage* getVertexShaderStage(uint32_t id) = 0;
	};
}
