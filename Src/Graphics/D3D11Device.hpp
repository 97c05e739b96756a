// The graphics service's device record and the two built-in modules it loads by name: "d3d11.dll", whose
// "D3D11CreateDevice" makes the GL context (once per start) and judges it for an attempt, and "dxgi.dll", whose
// "CreateDXGIFactory1" lists the EGL devices as adapters. The record is reachable from the other graphics
// managers through the service (they receive the device at their start).
// Threads: the window thread during start-up, the application thread afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "Graphics/GL/GpuContext.hpp"
#include "Graphics/GL/GpuDevice.hpp"

namespace kvo::d3d11
{
	struct DeviceRecord
	{
		std::shared_ptr<gpu::GpuContextProvider> provider;
		std::unique_ptr<gpu::GpuDevice> device;   // the device and its immediate context in one
		std::string featureLevel;                 // "11_0" for a GL 4.5 core context
		bool hardware = false;
		int32_t contextAdapter = -1;              // headless: the EGL device the context was made on
		std::vector<gpu::GpuAdapterInfo> adapters;
	};

	// One creation attempt: on an adapter (-1: the default), hardware or WARP.
	struct DeviceRequest
	{
		int32_t adapter = -1;
		bool software = false;
		uint32_t windowId = 0;   // 0: no window (EGL surfaceless)
	};

	// "D3D11CreateDevice" of the built-in "d3d11.dll": true when the request is met by the context (made now when
	// the record has none). A hardware attempt needs a renderer that is not software; every attempt needs 64 KiB
	// uniform blocks.
	using CreateDeviceFunction = bool (*)(DeviceRecord& record, const DeviceRequest& request);
	// "CreateDXGIFactory1" of the built-in "dxgi.dll": the adapters; false when devices cannot be listed.
	using CreateFactoryFunction = bool (*)(std::vector<gpu::GpuAdapterInfo>& adapters);

	// Registers both modules with the module loader (idempotent).
	void RegisterModules();

	// Device options for tests, from KELVO_GRAPHICS_TEST ("fail=N,samples=N,ubo=N,manager=N" in any order):
	// the first N attempts fail, the multisample count is forced, the uniform block limit is taken as N, start
	// of manager N (1..8) fails.
	struct TestOptions
	{
		int32_t failAttempts = 0;
		int32_t samples = 0;
		int32_t uniformBlockLimit = 0;
		int32_t failManager = 0;
	};
	TestOptions& Options();
	// Reads KELVO_GRAPHICS_TEST into Options() when it is set.
	void ReadTestOptions();
}
