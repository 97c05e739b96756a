// The built-in "d3d11.dll" and "dxgi.dll" modules on the GPU layer.
#include "D3D11Device.hpp"
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "Base/Log.hpp"
#include "Graphics/GL/EglHeadlessContext.hpp"
#include "Graphics/GL/SdlWindowContext.hpp"
#include "Platform/Module.hpp"

namespace kvo::d3d11
{
	namespace
	{
		// The first attempt that gets past the test countdown makes the context provider and
		// device and leaves them in the record; later attempts only judge what is there.
		// CreateFactory fills the adapter list that a windowed hardware attempt is compared with.
		// RegisterModules publishes both functions as untyped pointers, so a caller must cast them
		// back to the exact function types. The test options are one object for the process:
		// ReadTestOptions replaces it, and CreateDevice reads it and counts its failures down.
		bool CreateDevice(DeviceRecord& record, const DeviceRequest& request)
		{
			TestOptions& options = Options();
			if (options.failAttempts > 0)
			{
				// Counted down before the record is touched: with fail=2 two attempts are refused
				// and the third makes the context.
				--options.failAttempts;
				return false;
			}
			if (!record.provider)
			{
				std::string error;
				if (request.windowId != 0)
				{
					record.provider = gpu::SdlWindowContext::Create(request.windowId, &error);
				}
				else
				{
					record.provider = gpu::EglHeadlessContext::Create(request.adapter, &error);
					// Adapter -1 is stored as 0, the entry Create takes for a negative index, so a
					// later request for adapter 0 matches this context.
					record.contextAdapter = request.adapter < 0 ? 0 : request.adapter;
				}
				// The context must be current first, because GpuDevice::Create queries GL at once.
				if (record.provider && record.provider->makeCurrent()) record.device = gpu::GpuDevice::Create(record.provider.get());
				if (!record.device)
				{
					Log::Write(LogLevel::Debug, FromUTF8("GL 4.5 core context: " + (error.empty() ? std::string("refused") : error)));
					record.provider.reset();
					return false;
				}
			}
			const gpu::GpuCaps& caps = record.device->caps();
			const int32_t uniformLimit = options.uniformBlockLimit > 0 ? options.uniformBlockLimit : caps.maxUniformBlockSize;
			if (uniformLimit < 65536) return false;
			if (!request.software)
			{
				// A refusal from here on keeps the context in the record, so a later software
				// request can be met without making another.
				if (caps.software || record.provider->deviceIsSoftware()) return false;
				if (request.adapter >= 0)
				{
					// The window's driver is fixed by the X screen: another adapter cannot be had with it.
					const bool same = request.windowId != 0
						? (static_cast<size_t>(request.adapter) < record.adapters.size() &&
							record.adapters[static_cast<size_t>(request.adapter)].description == caps.renderer)
						: record.contextAdapter == request.adapter;
					if (!same) return false;
				}
			}
			record.featureLevel = "11_0";
			record.hardware = !request.software;
			return true;
		}

		bool CreateFactory(std::vector<gpu::GpuAdapterInfo>& adapters)
		{
			adapters = gpu::EglHeadlessContext::Devices();
			return true;
		}

		int32_t OptionValue(const std::string& text, const char* key)
		{
			const std::string prefix = std::string(key) + "=";
			// A key counts only at the start of the text or after a comma. In "fail=2,ubo=1024"
			// the key ubo is found at position 7 and gives 1024; a missing key gives 0.
			size_t at = text.find(prefix);
			while (at != std::string::npos && at != 0 && text[at - 1] != ',') at = text.find(prefix, at + 1);
			return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + prefix.size());
		}
	}

	void RegisterModules()
	{
		static std::once_flag once;
		std::call_once(once, [] {
			plat::Module::RegisterBuiltin(u"d3d11.dll", { { "D3D11CreateDevice", reinterpret_cast<void*>(&CreateDevice) } });
			plat::Module::RegisterBuiltin(u"dxgi.dll", { { "CreateDXGIFactory1", reinterpret_cast<void*>(&CreateFactory) } });
		});
	}

	TestOptions& Options()
	{
		static TestOptions options;
		return options;
	}

	void ReadTestOptions()
	{
		const char* text = std::getenv("KELVO_GRAPHICS_TEST");
		if (!text) return;
		const std::string options = text;
		Options() = { OptionValue(options, "fail"), OptionValue(options, "samples"), OptionValue(options, "ubo"),
			OptionValue(options, "manager") };
	}
}
