// Textures, targets, buffers, shader stages and vertex layouts on GL 4.5 direct state access.
#include "GpuResources.hpp"
#include "GpuDevice.hpp"
#include "GpuFormats.hpp"
#include <algorithm>
#include <atomic>

namespace kvo::gpu
{
	uint64_t NextContentStamp()
	{
		static std::atomic<uint64_t> counter{ 0 };
		return ++counter;
	}

	// ---- GpuTexture ----

	std::unique_ptr<GpuTexture> GpuTexture::Create(const TextureDesc& desc, const std::vector<const void*>& levelData)
	{
		const GlFormat gl = ToGl(desc.format);
		if (gl.internal == 0 || desc.width < 1 || desc.height < 1 || desc.levels < 1 || desc.samples < 1) return nullptr;
		std::unique_ptr<GpuTexture> t(new GpuTexture);
		t->m_desc = desc;
		t->written();
		if (desc.samples > 1)
		{
			t->m_desc.levels = 1;
			glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &t->m_name);
			glTextureStorage2DMultisample(t->m_name, desc.samples, gl.internal, desc.width, desc.height, GL_TRUE);
		}
		else
		{
			glCreateTextures(GL_TEXTURE_2D, 1, &t->m_name);
			glTextureStorage2D(t->m_name, desc.levels, gl.internal, desc.width, desc.height);
			glTextureParameteri(t->m_name, GL_TEXTURE_MAX_LEVEL, desc.levels - 1);
			if (desc.format == PixelFormat::A8)
			{
				// Alpha-only: shaders read .a; colour reads as white, so a glyph atlas sampled by the plain sprite
				// stage (the stencil variant of text) gives the vertex colour with alpha times coverage.
				const GLint swizzle[4] = { GL_ONE, GL_ONE, GL_ONE, GL_RED };
				glTextureParameteriv(t->m_name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
			}
			for (size_t level = 0; level < levelData.size() && level < static_cast<size_t>(desc.levels); ++level)
			{
				if (!levelData[level]) continue;
				const int32_t w = std::max(1, desc.width >> level);
				const int32_t h = std::max(1, desc.height >> level);
				t->uploadRect(static_cast<int32_t>(level), 0, 0, w, h, levelData[level], w * gl.bytes);
			}
			if (desc.format == PixelFormat::RGBA8_SRGB)
			{
				glGenTextures(1, &t->m_rawView);
				glTextureView(t->m_rawView, GL_TEXTURE_2D, t->m_name, GL_RGBA8, 0, static_cast<GLuint>(desc.levels), 0, 1);
			}
		}
		return t;
	}

	GpuTexture::~GpuTexture()
	{
		if (!GpuDevice::PrepareThread()) return;
		GpuDevice::Forget(GpuDevice::Object::Texture, m_rawView);
		GpuDevice::Forget(GpuDevice::Object::Texture, m_name);
		if (m_rawView) glDeleteTextures(1, &m_rawView);
		if (m_name) glDeleteTextures(1, &m_name);
	}

	void GpuTexture::uploadRect(const int32_t level, const int32_t x, const int32_t y, const int32_t width,
		const int32_t height, const void* data, const int32_t pitch)
	{
		const GlFormat gl = ToGl(m_desc.format);
		glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / gl.bytes);
		glTextureSubImage2D(m_name, level, x, y, width, height, gl.format, gl.type, data);
		glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
		written();
	}

	uint64_t GpuTexture::byteSize() const
	{
		const GlFormat gl = ToGl(m_desc.format);
		uint64_t total = 0;
		for (int32_t level = 0; level < m_desc.levels; ++level)
		{
			total += static_cast<uint64_t>(std::max(1, m_desc.width >> level)) * std::max(1, m_desc.height >> level) * gl.bytes;
		}
		return total * static_cast<uint64_t>(m_desc.samples);
	}

	// ---- GpuTarget ----

	std::unique_ptr<GpuTarget> GpuTarget::Create(std::vector<std::shared_ptr<GpuTexture>> colours, std::shared_ptr<GpuTexture> depth)
	{
		std::unique_ptr<GpuTarget> t(new GpuTarget);
		glCreateFramebuffers(1, &t->m_framebuffer);
		std::vector<GLenum> drawBuffers;
		for (size_t i = 0; i < colours.size(); ++i)
		{
			glNamedFramebufferTexture(t->m_framebuffer, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), colours[i]->name(), 0);
			drawBuffers.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
			t->m_size = { colours[i]->desc().width, colours[i]->desc().height };
		}
		if (depth)
		{
			glNamedFramebufferTexture(t->m_framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, depth->name(), 0);
			if (colours.empty()) t->m_size = { depth->desc().width, depth->desc().height };
		}
		if (drawBuffers.empty())
		{
			glNamedFramebufferDrawBuffer(t->m_framebuffer, GL_NONE);
			glNamedFramebufferReadBuffer(t->m_framebuffer, GL_NONE);
		}
		else
		{
			glNamedFramebufferDrawBuffers(t->m_framebuffer, static_cast<GLsizei>(drawBuffers.size()), drawBuffers.data());
		}
		if (glCheckNamedFramebufferStatus(t->m_framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
		t->m_colours = std::move(colours);
		t->m_depth = std::move(depth);
		return t;
	}

	GpuTarget::~GpuTarget()
	{
		if (!GpuDevice::PrepareThread()) return;
		GpuDevice::Forget(GpuDevice::Object::Framebuffer, m_framebuffer);
		if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
	}

	namespace
	{
		// Binds the read framebuffer and attachment; pixels come back top row first (row 0 is the top).
		void ReadFrom(GLuint framebuffer, GLenum attachment, GpuSize size, GLenum format, GLenum type, void* out, size_t bytes)
		{
			glNamedFramebufferReadBuffer(framebuffer, attachment);
			glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
			glPixelStorei(GL_PACK_ALIGNMENT, 1);
			glReadnPixels(0, 0, size.width, size.height, format, type, static_cast<GLsizei>(bytes), out);
		}
	}

	void GpuTarget::written() const
	{
		for (const auto& colour : m_colours)
		{
			if (colour) colour->written();
		}
		if (m_depth) m_depth->written();
	}

	Image GpuTarget::readPixels(const int32_t i) const
	{
		if (i < 0 || i >= colourCount() || m_size.width < 1) return Image();
		Image image(static_cast<uint32_t>(m_size.width), static_cast<uint32_t>(m_size.height));
		ReadFrom(m_framebuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), m_size, GL_RGBA, GL_UNSIGNED_BYTE,
			image.data(), static_cast<size_t>(m_size.width) * m_size.height * 4);
		return image;
	}

	std::vector<float> GpuTarget::readFloats(const int32_t i, const int32_t components) const
	{
		if (i < 0 || i >= colourCount()) return {};
		std::vector<float> values(static_cast<size_t>(m_size.width) * m_size.height * components);
		ReadFrom(m_framebuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), m_size, components == 1 ? GL_RED : GL_RGBA,
			GL_FLOAT, values.data(), values.size() * sizeof(float));
		return values;
	}

	std::vector<uint32_t> GpuTarget::readPacked1010102(const int32_t i) const
	{
		if (i < 0 || i >= colourCount()) return {};
		std::vector<uint32_t> values(static_cast<size_t>(m_size.width) * m_size.height);
		ReadFrom(m_framebuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), m_size, GL_RGBA,
			GL_UNSIGNED_INT_2_10_10_10_REV, values.data(), values.size() * 4);
		return values;
	}

	std::vector<float> GpuTarget::readDepth() const
	{
		if (!m_depth) return {};
		std::vector<float> values(static_cast<size_t>(m_size.width) * m_size.height);
		glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadnPixels(0, 0, m_size.width, m_size.height, GL_DEPTH_COMPONENT, GL_FLOAT,
			static_cast<GLsizei>(values.size() * sizeof(float)), values.data());
		return values;
	}

	// ---- GpuBuffer ----

	std::unique_ptr<GpuBuffer> GpuBuffer::Create(const BufferKind kind, const uint32_t size, const void* initial)
	{
		if (size == 0) return nullptr;
		std::unique_ptr<GpuBuffer> b(new GpuBuffer);
		b->m_kind = kind;
		b->m_size = size;
		glCreateBuffers(1, &b->m_name);
		glNamedBufferData(b->m_name, size, initial, GL_DYNAMIC_DRAW);
		return b;
	}

	std::unique_ptr<GpuBuffer> GpuBuffer::CreateImmutable(const BufferKind kind, const uint32_t size, const void* initial)
	{
		if (size == 0 || !initial) return nullptr;
		std::unique_ptr<GpuBuffer> b(new GpuBuffer);
		b->m_kind = kind;
		b->m_size = size;
		b->m_immutable = true;
		glCreateBuffers(1, &b->m_name);
		glNamedBufferStorage(b->m_name, size, initial, 0);
		return b;
	}

	GpuBuffer::~GpuBuffer()
	{
		if (!GpuDevice::PrepareThread()) return;
		GpuDevice::Forget(GpuDevice::Object::Buffer, m_name);
		if (m_name) glDeleteBuffers(1, &m_name);
	}

	bool GpuBuffer::write(const uint32_t offset, const void* data, const uint32_t size, const WriteMode mode)
	{
		if (m_immutable || offset > m_size || size > m_size - offset) return false;
		if (size == 0) return true;
		const GLbitfield access = GL_MAP_WRITE_BIT |
			(mode == WriteMode::Discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
		void* p = glMapNamedBufferRange(m_name, offset, size, access);
		if (!p) return false;
		std::copy_n(static_cast<const uint8_t*>(data), size, static_cast<uint8_t*>(p));
		m_stamp = NextContentStamp();
		return glUnmapNamedBuffer(m_name) == GL_TRUE;
	}

	// ---- GpuShaderStage ----

	namespace
	{
		std::vector<GpuShaderStage::Variable> Interface(GLuint program, GLenum kind)
		{
			std::vector<GpuShaderStage::Variable> list;
			GLint count = 0;
			glGetProgramInterfaceiv(program, kind, GL_ACTIVE_RESOURCES, &count);
			for (GLint i = 0; i < count; ++i)
			{
				const GLenum props[2] = { GL_LOCATION, GL_TYPE };
				GLint values[2] = { -1, 0 };
				glGetProgramResourceiv(program, kind, static_cast<GLuint>(i), 2, props, 2, nullptr, values);
				if (values[0] < 0) continue;   // built-ins
				char name[128] = {};
				glGetProgramResourceName(program, kind, static_cast<GLuint>(i), sizeof name, nullptr, name);
				list.push_back({ values[0], static_cast<uint32_t>(values[1]), name });
			}
			std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
			return list;
		}
	}

	std::unique_ptr<GpuShaderStage> GpuShaderStage::Create(const Stage stage, const std::string& source, std::string* log)
	{
		const char* text = source.c_str();
		const GLuint program = glCreateShaderProgramv(stage == Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &text);
		GLint linked = GL_FALSE;
		if (program) glGetProgramiv(program, GL_LINK_STATUS, &linked);
		if (!program || linked != GL_TRUE)
		{
			if (log && program)
			{
				GLint length = 0;
				glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
				log->assign(static_cast<size_t>(std::max(length, 1)), '\0');
				glGetProgramInfoLog(program, length, nullptr, log->data());
				while (!log->empty() && log->back() == '\0') log->pop_back();
			}
			if (program) glDeleteProgram(program);
			return nullptr;
		}
		std::unique_ptr<GpuShaderStage> s(new GpuShaderStage);
		s->m_stage = stage;
		s->m_program = program;
		s->m_inputs = Interface(program, GL_PROGRAM_INPUT);
		s->m_outputs = Interface(program, GL_PROGRAM_OUTPUT);
		GLint blocks = 0;
		glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
		for (GLint i = 0; i < blocks; ++i)
		{
			const GLenum props[2] = { GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE };
			GLint values[2] = { -1, 0 };
			glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(i), 2, props, 2, nullptr, values);
			char name[128] = {};
			glGetProgramResourceName(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(i), sizeof name, nullptr, name);
			s->m_blocks.push_back({ values[0], values[1], name });
		}
		return s;
	}

	GpuShaderStage::~GpuShaderStage()
	{
		if (!GpuDevice::PrepareThread()) return;
		GpuDevice::Forget(GpuDevice::Object::Program, m_program);
		if (m_program) glDeleteProgram(m_program);
	}

	// ---- GpuVertexLayout ----

	std::unique_ptr<GpuVertexLayout> GpuVertexLayout::Create(const std::vector<VertexElement>& elements, const GpuShaderStage& vertexStage)
	{
		for (const auto& input : vertexStage.inputs())
		{
			const bool found = std::any_of(elements.begin(), elements.end(),
				[&](const VertexElement& e) { return static_cast<int32_t>(e.location) == input.location; });
			if (!found) return nullptr;
		}
		std::unique_ptr<GpuVertexLayout> l(new GpuVertexLayout);
		glCreateVertexArrays(1, &l->m_name);
		for (const auto& e : elements)
		{
			glEnableVertexArrayAttrib(l->m_name, e.location);
			if (e.type == VertexElement::Type::Float)
			{
				glVertexArrayAttribFormat(l->m_name, e.location, e.components, GL_FLOAT, GL_FALSE, e.offset);
			}
			else
			{
				glVertexArrayAttribFormat(l->m_name, e.location, e.components, GL_UNSIGNED_BYTE, GL_TRUE, e.offset);
			}
			glVertexArrayAttribBinding(l->m_name, e.location, e.slot);
			glVertexArrayBindingDivisor(l->m_name, e.slot, e.perInstance ? 1 : 0);
		}
		return l;
	}

	std::unique_ptr<GpuVertexLayout> GpuVertexLayout::CreateEmpty()
	{
		std::unique_ptr<GpuVertexLayout> l(new GpuVertexLayout);
		glCreateVertexArrays(1, &l->m_name);
		return l;
	}

	GpuVertexLayout::~GpuVertexLayout()
	{
		if (!GpuDevice::PrepareThread()) return;
		GpuDevice::Forget(GpuDevice::Object::Layout, m_name);
		if (m_name) glDeleteVertexArrays(1, &m_name);
	}
}
