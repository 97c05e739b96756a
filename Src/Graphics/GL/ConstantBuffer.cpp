// Constant buffers over GL uniform buffers.
#include "ConstantBuffer.hpp"
#include "Base/Log.hpp"
#include "GpuResources.hpp"

namespace kvo
{
	// The size is settled first and the GL buffer follows on the first buffer() or update(), so an
	// object can be constructed before a context is current. Copies hold the same detail, so they
	// see each other's size and contents, and the buffer goes with the last of them.
	struct ConstantBufferBase::ConstantBufferDetail
	{
		uint32_t size = 0;
		std::unique_ptr<gpu::GpuBuffer> buffer;
	};

	ConstantBufferBase::ConstantBufferBase() : m_detail(std::make_shared<ConstantBufferDetail>()) {}

	ConstantBufferBase::ConstantBufferBase(const uint32_t size) : ConstantBufferBase() { setSize(size); }

	bool ConstantBufferBase::setSize(const uint32_t size)
	{
		if (size > kMaxSize)
		{
			Log::Write(LogLevel::Fail, u"ConstantBufferBase::setSize " + ToString(size) + u" バイトは 65536 バイトを超えています。");
			return false;
		}
		if (m_detail->buffer && m_detail->size != size) return false;
		m_detail->size = size;
		return true;
	}

	uint32_t ConstantBufferBase::size() const { return m_detail->size; }

	const gpu::GpuBuffer* ConstantBufferBase::buffer()
	{
		if (!m_detail->buffer && m_detail->size != 0)
		{
			// If creation gives nothing, the pointer stays empty and the next call tries again.
			m_detail->buffer = gpu::GpuBuffer::Create(gpu::BufferKind::Uniform, m_detail->size);
		}
		return m_detail->buffer.get();
	}

	bool ConstantBufferBase::update(const void* data, const uint32_t size)
	{
		// Checked before buffer() is called, so a refused update creates nothing.
		if (!data || size == 0 || size != m_detail->size) return false;
		gpu::GpuBuffer* b = const_cast<gpu::GpuBuffer*>(buffer());
		return b && b->write(0, data, size, gpu::WriteMode::Discard);
	}
}
