// ConstantBufferBase: the per-draw values of the engine's shaders, one std140 uniform buffer of at most 65536 bytes
// (the largest block GL is asked for), created on first use and always replaced whole (the old storage is orphaned,
// so a queued draw keeps what it read). Copies share one buffer. Bound through the shader service's
// setConstantBuffer. Threads: the thread the GPU context is current on (the application thread).
#pragma once

#include <cstdint>
#include <memory>

namespace kvo
{
	namespace gpu { class GpuBuffer; }

	class ConstantBufferBase
	{
	public:
		static constexpr uint32_t kMaxSize = 65536;

		ConstantBufferBase();
		explicit ConstantBufferBase(uint32_t size);

		// Sets the byte size for the buffer still to be created; false above kMaxSize, or once the buffer exists
		// with another size.
		bool setSize(uint32_t size);
		uint32_t size() const;
		// Replaces the contents; false unless size equals the buffer's size (which is not 0).
		bool update(const void* data, uint32_t size);
		// The GL buffer, created now if needed; nullptr for size 0.
		const gpu::GpuBuffer* buffer();

		struct ConstantBufferDetail;

	private:
		std::shared_ptr<ConstantBufferDetail> m_detail;
	};
}
