// Per-context set-up, state mirror and caches, draw calls and the GL error hook.
#include "GpuDevice.hpp"
#include "GpuContext.hpp"
#include "GpuFormats.hpp"
#include "Base/Log.hpp"
#include <algorithm>
#include <atomic>
#include <cstring>

namespace kvo::gpu
{
	namespace
	{
		// Wraps one GL 4.5 context: Create sets the conventions drawing relies on, the setters
		// mirror what is bound to skip many repeated GL calls, and the draws go ahead only with
		// both stages and a target in place. Packed state keys are decoded once and cached. In the
		// mirror, kUnset and ~0u mean that GL's state is unknown and must be set again. s_current
		// tells which device this thread has current, and s_live lets PrepareThread bring the
		// context to another thread. The context must be current before Create is called.
		constexpr uint32_t kUnits = 32;          // 16 pixel-stage units, then 16 vertex-stage units
		constexpr uint32_t kVertexUnitBase = 16;
		constexpr uint32_t kPixelUniformBase = 14;
		constexpr uint32_t kVertexSlots = 16;

		// The device of the context current on this thread, and the one live device of the process.
		thread_local GpuDevice* s_current = nullptr;
		// Atomic because PrepareThread may read it from another thread than the one that made the
		// device.
		std::atomic<GpuDevice*> s_live{ nullptr };

		// Slots wrap at 16, which keeps the result below kUnits: vertex slot 3 is unit 19, and
		// pixel slot 17 is the same unit as pixel slot 1.
		uint32_t Unit(Stage stage, uint32_t slot)
		{
			return (stage == Stage::Vertex ? kVertexUnitBase : 0) + (slot & 15u);
		}
	}

	void DebugMessage(uint32_t source, uint32_t type, uint32_t, uint32_t, int32_t, const char* message, const void* user)
	{
		// Compile errors come back through GpuShaderStage's log; everything else of type error is a fault.
		if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
		// The user pointer is the device that Create gave to glDebugMessageCallback; GL hands it
		// back as const.
		auto* device = const_cast<GpuDevice*>(static_cast<const GpuDevice*>(user));
		++device->m_errors;
		Log::Write(LogLevel::Fail, FromUTF8(std::string("GL: ") + message));
	}

	namespace
	{
		// Has the calling convention GL requires of a callback and passes everything on to
		// DebugMessage.
		void GLAPIENTRY DebugCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
			const GLchar* message, const void* user)
		{
			DebugMessage(source, type, id, severity, length, message, user);
		}
	}

	std::unique_ptr<GpuDevice> GpuDevice::Create(GpuContextProvider* provider)
	{
		// The version is counted as ten times the major number plus the minor, so 4.5 is 45. The
		// test comes before any GL state is changed.
		if (epoxy_gl_version() < 45) return nullptr;
		std::unique_ptr<GpuDevice> d(new GpuDevice);
		d->m_provider = provider;
		const auto text = [](GLenum name) {
			const auto* s = reinterpret_cast<const char*>(glGetString(name));
			return std::string(s ? s : "");
		};
		d->m_caps.renderer = text(GL_RENDERER);
		d->m_caps.version = text(GL_VERSION);
		d->m_caps.software = IsSoftwareRenderer(d->m_caps.renderer);
		glGetIntegerv(GL_MAX_TEXTURE_SIZE, &d->m_caps.maxTextureSize);
		glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &d->m_caps.maxUniformBlockSize);
		// The anisotropy limit may be queried only with one of these extensions; otherwise the
		// field keeps its default.
		if (epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
		{
			glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &d->m_caps.maxAnisotropy);
		}

		glEnable(GL_DEBUG_OUTPUT);
		// Synchronous output runs the callback inside the GL call at fault and on its thread, so
		// the log line appears in order.
		glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
		glDebugMessageCallback(DebugCallback, d.get());

		// Row 0 of every target is its top row, and depth is 0..1 (reversed depth: clear 0, greater wins).
		glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
		// Affects only targets with an sRGB format; writes to linear ones stay as they are.
		glEnable(GL_FRAMEBUFFER_SRGB);
		glDisable(GL_DEPTH_CLAMP);
		glEnable(GL_MULTISAMPLE);
		glDisable(GL_SCISSOR_TEST);
		glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
		glStencilMask(0xFF);
		// Rows are taken without padding. Under GL's default alignment of 4, a row of five
		// one-byte pixels would count as 8 bytes.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		// A program set with glUseProgram takes precedence over a bound pipeline, so there must be
		// none.
		glUseProgram(0);
		glCreateProgramPipelines(1, &d->m_pipeline);
		glBindProgramPipeline(d->m_pipeline);
		d->m_emptyLayout = GpuVertexLayout::CreateEmpty();
		s_current = d.get();
		s_live = d.get();
		// The mirror is marked unknown first, so that setLayout really binds the empty layout made
		// above. A core context cannot draw without a vertex array bound.
		d->invalidate();
		d->setLayout(nullptr);
		return d;
	}

	GpuDevice::~GpuDevice()
	{
		// GL names can be deleted only with the context current, so it is brought to this thread
		// if possible.
		const bool current = PrepareThread();
		if (current)
		{
			for (const auto& [packed, name] : m_samplerCache) glDeleteSamplers(1, &name);
			if (m_pipeline) glDeleteProgramPipelines(1, &m_pipeline);
			m_emptyLayout.reset();
			// The context may outlive the device, and GL must not go on calling with a pointer to
			// it.
			glDebugMessageCallback(nullptr, nullptr);
		}
		// Without a current context the objects leave their names to the context's own destruction.
		m_emptyLayout.reset();
		if (s_current == this) s_current = nullptr;
		GpuDevice* self = this;
		// Clears the global only while it still names this device, so a newer one stays
		// registered.
		s_live.compare_exchange_strong(self, nullptr);
	}

	std::vector<int32_t> GpuDevice::sampleCounts(const PixelFormat format) const
	{
		const GlFormat gl = ToGl(format);
		GLint count = 0;
		// GL is asked for the number of counts first and then for the list, which it gives in
		// descending order; callers get it ascending. A format without multisampling gives an
		// empty list.
		glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl.internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
		std::vector<GLint> samples(static_cast<size_t>(std::max(count, 0)));
		if (count > 0) glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl.internal, GL_SAMPLES, count, samples.data());
		std::vector<int32_t> result(samples.begin(), samples.end());
		std::sort(result.begin(), result.end());
		return result;
	}

	// Only notes that the context is current here; making it current is up to the caller.
	void GpuDevice::adoptThread()
	{
		s_current = this;
	}

	void GpuDevice::leaveThread()
	{
		if (s_current == this) s_current = nullptr;
	}

	// Unlike leaveThread, this needs no device at hand and clears whichever one the thread had.
	void GpuDevice::ThreadReleased()
	{
		s_current = nullptr;
	}

	// True also when there is nothing to do: no live device, the context already current here, or
	// no provider. Only a failed makeCurrent gives false. The mirror stays valid across the move,
	// because GL state belongs to the context and not to the thread.
	bool GpuDevice::PrepareThread()
	{
		GpuDevice* d = s_live.load();
		if (!d || s_current == d || !d->m_provider) return true;
		if (!d->m_provider->makeCurrent()) return false;
		s_current = d;
		return true;
	}

	// Fills the mirror with values no real setting has, so the next call of each setter reaches
	// GL. Zero would not do for names, as it is the valid "nothing bound". The vertex and index
	// buffers are kept, and the next setLayout applies them again.
	void GpuDevice::invalidate()
	{
		m_blend = m_raster = m_depthStencil = kUnset;
		m_units.assign(kUnits, ~0u);
		m_samplers.assign(kUnits, kUnset);
		m_boundVs = m_boundPs = ~0u;
		m_layout = ~0u;
		m_framebuffer = ~0u;
		std::fill(std::begin(m_viewport), std::end(m_viewport), -1);
	}

	// GL gives freed names out again. Without this, a new object with an old name would look bound
	// already and its binding would be skipped. Only the device current on this thread is updated.
	void GpuDevice::Forget(const Object kind, const uint32_t name)
	{
		GpuDevice* d = s_current;
		if (!d || name == 0) return;
		switch (kind)
		{
		case Object::Buffer:
			// Zero makes the indexed draws return early until another index buffer is set.
			if (d->m_indexBuffer == name) d->m_indexBuffer = 0;
			for (auto& vb : d->m_vertexBuffers)
			{
				if (vb.buffer == name) vb = {};
			}
			break;
		case Object::Texture:
			for (auto& unit : d->m_units)
			{
				// Unknown rather than 0, so the next setTexture on this unit binds even when it is
				// given null.
				if (unit == name) unit = ~0u;
			}
			break;
		case Object::Framebuffer:
			if (d->m_framebuffer == name) d->m_framebuffer = ~0u;
			break;
		case Object::Layout:
			if (d->m_layout == name)
			{
				d->m_layout = ~0u;
				// The empty layout steps in at once so that a vertex array stays bound. After the
				// destructor's reset there is none to step in, hence the test.
				if (d->m_emptyLayout) d->setLayout(nullptr);
			}
			break;
		case Object::Program:
			if (d->m_boundVs == name)
			{
				d->m_boundVs = ~0u;
				d->m_vs = nullptr;
				// A deleted program lives on while a pipeline uses it, so the stage is emptied
				// here.
				glUseProgramStages(d->m_pipeline, GL_VERTEX_SHADER_BIT, 0);
			}
			if (d->m_boundPs == name)
			{
				d->m_boundPs = ~0u;
				d->m_ps = nullptr;
				glUseProgramStages(d->m_pipeline, GL_FRAGMENT_SHADER_BIT, 0);
			}
			// The match result is remembered by stage address, and a new stage may be placed at an
			// old address, so it is dropped whichever program goes.
			d->m_checkedVs = d->m_checkedPs = nullptr;
			break;
		}
	}

	// ---- pipeline state ----

	void GpuDevice::setBlendState(const uint32_t packed)
	{
		if (m_blend == packed) return;
		auto it = m_blendCache.find(packed);
		if (it == m_blendCache.end())
		{
			BlendState s = BlendState::FromPacked(packed);
			if (!s.valid)
			{
				Log::WriteOnce(LogLevel::Fail, u"GpuDevice: unknown blend state", 0x6B601);
				// The replacement is cached under the unknown key, so that key acts as preset 0
				// from now on and is not decoded again.
				s = BlendState::FromPacked(Preset::Blend[0]);
			}
			it = m_blendCache.emplace(packed, s).first;
		}
		const BlendState& s = it->second;
		m_blend = packed;
		if (s.enable)
		{
			glEnable(GL_BLEND);
			glBlendFuncSeparate(s.srcColor, s.dstColor, s.srcAlpha, s.dstAlpha);
			glBlendEquationSeparate(s.opColor, s.opAlpha);
		}
		else
		{
			glDisable(GL_BLEND);
		}
		// Kept outside the blend branch, because alpha to coverage also works with blending off.
		if (s.alphaToCoverage) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
		else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
	}

	void GpuDevice::setRasterizerState(const uint64_t packed)
	{
		if (m_raster == packed) return;
		auto it = m_rasterCache.find(packed);
		if (it == m_rasterCache.end())
		{
			RasterState s = RasterState::FromPacked(packed);
			if (!s.valid)
			{
				Log::WriteOnce(LogLevel::Fail, u"GpuDevice: unknown rasterizer state", 0x6B602);
				s = RasterState::FromPacked(Preset::Raster[0]);
			}
			it = m_rasterCache.emplace(packed, s).first;
		}
		const RasterState& s = it->second;
		m_raster = packed;
		// The core profile accepts only both faces together here.
		glPolygonMode(GL_FRONT_AND_BACK, s.wireframe ? GL_LINE : GL_FILL);
		if (s.cull)
		{
			glEnable(GL_CULL_FACE);
			glCullFace(s.cullFace);
		}
		else
		{
			glDisable(GL_CULL_FACE);
		}
		glFrontFace(s.frontFace);
		if (s.depthBias != 0)
		{
			// GL has separate offset switches for filled and line polygons; both are set so that
			// the bias also holds in wireframe.
			glEnable(GL_POLYGON_OFFSET_FILL);
			glEnable(GL_POLYGON_OFFSET_LINE);
			// The slope factor is 0, so the bias is the same for every angle and counts in the
			// smallest depth steps of the buffer.
			glPolygonOffset(0.0f, static_cast<float>(s.depthBias));
		}
		else
		{
			glDisable(GL_POLYGON_OFFSET_FILL);
			glDisable(GL_POLYGON_OFFSET_LINE);
		}
	}

	void GpuDevice::setDepthStencilState(const uint64_t packed)
	{
		if (m_depthStencil == packed) return;
		auto it = m_depthCache.find(packed);
		if (it == m_depthCache.end())
		{
			DepthStencilState s = DepthStencilState::FromPacked(packed);
			if (!s.valid)
			{
				Log::WriteOnce(LogLevel::Fail, u"GpuDevice: unknown depth-stencil state", 0x6B603);
				s = DepthStencilState::FromPacked(Preset::DepthStencil[0]);
			}
			it = m_depthCache.emplace(packed, s).first;
		}
		const DepthStencilState& s = it->second;
		m_depthStencil = packed;
		// The copy is needed later: setStencilReference repeats the compare functions, and
		// clearDepthStencil looks at the write flag.
		m_depthState = s;
		if (s.depthTest) glEnable(GL_DEPTH_TEST);
		else glDisable(GL_DEPTH_TEST);
		glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
		glDepthFunc(s.depthFunc);
		if (s.stencil) glEnable(GL_STENCIL_TEST);
		else glDisable(GL_STENCIL_TEST);
		glStencilFuncSeparate(GL_FRONT, s.frontFunc, static_cast<GLint>(m_stencilRef), 0xFF);
		glStencilFuncSeparate(GL_BACK, s.backFunc, static_cast<GLint>(m_stencilRef), 0xFF);
		// The three operations are for stencil failure, depth failure and both passing. A pixel
		// that fails only the depth test leaves the stencil value alone.
		glStencilOpSeparate(GL_FRONT, s.frontFail, GL_KEEP, s.frontPass);
		glStencilOpSeparate(GL_BACK, s.backFail, GL_KEEP, s.backPass);
	}

	void GpuDevice::setStencilReference(const uint8_t reference)
	{
		if (m_stencilRef == reference) return;
		// Before the first depth-stencil state there are no compare functions to send, so the
		// value just waits here for setDepthStencilState.
		m_stencilRef = reference;
		// GL carries the reference inside the stencil function.
		if (m_depthStencil == kUnset) return;
		glStencilFuncSeparate(GL_FRONT, m_depthState.frontFunc, reference, 0xFF);
		glStencilFuncSeparate(GL_BACK, m_depthState.backFunc, reference, 0xFF);
	}

	// Makes one GL sampler for each key on first use and keeps it until the device is destroyed.
	// An unknown key is logged once and still gets an object, from the values FromPacked gives.
	uint32_t GpuDevice::samplerObject(const uint64_t packed)
	{
		auto it = m_samplerCache.find(packed);
		if (it != m_samplerCache.end()) return it->second;
		SamplerState s = SamplerState::FromPacked(packed);
		if (!s.valid) Log::WriteOnce(LogLevel::Fail, u"GpuDevice: unknown sampler state", 0x6B604);
		GLuint name = 0;
		glCreateSamplers(1, &name);
		glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(s.addressU));
		glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(s.addressV));
		glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(s.addressW));
		glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(s.minFilter));
		glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(s.magFilter));
		// The request is limited to what the driver offers: 16 with a limit of 8 gives 8.
		if (s.maxAnisotropy > 1.0f && m_caps.maxAnisotropy > 1.0f)
		{
			glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, std::min(s.maxAnisotropy, m_caps.maxAnisotropy));
		}
		m_samplerCache.emplace(packed, name);
		return name;
	}

	void GpuDevice::setSampler(const Stage stage, const uint32_t slot, const uint64_t packed)
	{
		const uint32_t unit = Unit(stage, slot);
		if (m_samplers[unit] == packed) return;
		m_samplers[unit] = packed;
		// A sampler object overrides the texture's own filter and wrap settings, so these follow
		// the slot and not the texture.
		glBindSampler(unit, samplerObject(packed));
	}

	void GpuDevice::setTexture(const Stage stage, const uint32_t slot, const GpuTexture* texture, const bool raw)
	{
		const uint32_t unit = Unit(stage, slot);
		// A raw request on a texture without a raw view falls back to its normal name; null gives
		// 0, which unbinds the unit.
		const uint32_t name = !texture ? 0 : (raw && texture->rawView() ? texture->rawView() : texture->name());
		if (m_units[unit] == name) return;
		m_units[unit] = name;
		glBindTextureUnit(unit, name);
	}

	void GpuDevice::setUniformBuffer(const Stage stage, const uint32_t slot, const GpuBuffer* buffer)
	{
		// Vertex slots start at binding 0 and pixel slots at 14, so pixel slot 2 is binding 16.
		// These bindings are not mirrored, and each call reaches GL.
		const uint32_t binding = (stage == Stage::Vertex ? 0 : kPixelUniformBase) + slot;
		glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer ? buffer->name() : 0);
	}

	void GpuDevice::setVertexStage(const GpuShaderStage* stage)
	{
		// Stored before the early return, because readyToDraw reads the stage through this pointer
		// even when the program is already bound. The device does not own the stage, which must
		// live until it is replaced or forgotten.
		m_vs = stage;
		const uint32_t program = stage ? stage->program() : 0;
		if (m_boundVs == program) return;
		m_boundVs = program;
		glUseProgramStages(m_pipeline, GL_VERTEX_SHADER_BIT, program);
	}

	void GpuDevice::setPixelStage(const GpuShaderStage* stage)
	{
		m_ps = stage;
		const uint32_t program = stage ? stage->program() : 0;
		if (m_boundPs == program) return;
		m_boundPs = program;
		glUseProgramStages(m_pipeline, GL_FRAGMENT_SHADER_BIT, program);
	}

	void GpuDevice::setLayout(const GpuVertexLayout* layout)
	{
		// Null selects the empty layout, so a vertex array is bound in either case.
		const uint32_t name = (layout ? layout : m_emptyLayout.get())->name();
		if (m_layout == name) return;
		m_layout = name;
		glBindVertexArray(name);
		// The element buffer and the vertex buffer bindings belong to the vertex array object in GL, but to the
		// context in the engine's model: carry them over to the new layout.
		applyIndexBuffer();
		for (uint32_t slot = 0; slot < m_vertexBuffers.size(); ++slot)
		{
			const auto& vb = m_vertexBuffers[slot];
			if (vb.buffer) glVertexArrayVertexBuffer(m_layout, slot, vb.buffer, vb.offset, static_cast<GLsizei>(vb.stride));
		}
	}

	void GpuDevice::setVertexBuffer(const uint32_t slot, const GpuBuffer* buffer, const uint32_t stride, const uint32_t offset)
	{
		if (slot >= kVertexSlots) return;
		// The list grows to the highest slot used; the slots in between hold buffer 0, which
		// setLayout skips.
		if (m_vertexBuffers.size() <= slot) m_vertexBuffers.resize(slot + 1);
		m_vertexBuffers[slot] = { buffer ? buffer->name() : 0u, stride, offset };
		// With the layout unknown the binding is only remembered, and the next setLayout applies
		// it.
		if (m_layout != ~0u) glVertexArrayVertexBuffer(m_layout, slot, buffer ? buffer->name() : 0, offset, static_cast<GLsizei>(stride));
	}

	void GpuDevice::setIndexBuffer(const GpuBuffer* buffer, const bool bits32)
	{
		m_indexBuffer = buffer ? buffer->name() : 0;
		// The index width is not part of GL's binding, so it is kept for the draws to pick the
		// type and the byte offset.
		m_index32 = bits32;
		applyIndexBuffer();
	}

	void GpuDevice::applyIndexBuffer()
	{
		if (m_layout != ~0u) glVertexArrayElementBuffer(m_layout, m_indexBuffer);
	}

	void GpuDevice::setTarget(const GpuTarget* target)
	{
		// Null gives framebuffer 0, which readyToDraw refuses, so no draw of this class goes to
		// the window's own buffer.
		const uint32_t name = target ? target->framebuffer() : 0;
		// Whatever is drawn from here on goes into the target's textures; their contents count as changed now (every
		// later write into them binds them again, since frame composition ends on the back buffer).
		if (target) target->written();
		if (m_framebuffer == name) return;
		m_framebuffer = name;
		// Only the draw side is bound; the framebuffer used for reading stays as it is.
		glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
	}

	void GpuDevice::setViewport(const int32_t x, const int32_t y, const int32_t width, const int32_t height)
	{
		const int32_t v[4] = { x, y, width, height };
		if (std::equal(v, v + 4, m_viewport)) return;
		std::copy(v, v + 4, m_viewport);
		glViewport(x, y, width, height);
	}

	// ---- draws ----

	bool GpuDevice::readyToDraw()
	{
		if (!m_vs || !m_ps || m_framebuffer == 0 || m_framebuffer == ~0u) return false;
		// The stages are compared only when the pair changes. A mismatched pair is logged once and
		// then refused at each draw until another pair is set.
		if (m_checkedVs != m_vs || m_checkedPs != m_ps)
		{
			// Separable programs link without looking at each other: compare what the pixel stage reads with
			// what the vertex stage writes, by location and type.
			m_checkedVs = m_vs;
			m_checkedPs = m_ps;
			m_stagesMatch = true;
			// The check runs one way: outputs the pixel stage does not read are allowed, and a
			// pixel stage without inputs matches any vertex stage.
			for (const auto& in : m_ps->inputs())
			{
				const auto& outs = m_vs->outputs();
				const bool ok = std::any_of(outs.begin(), outs.end(),
					[&](const GpuShaderStage::Variable& out) { return out.location == in.location && out.type == in.type; });
				if (!ok)
				{
					m_stagesMatch = false;
					Log::Write(LogLevel::Fail, FromUTF8("GpuDevice: the vertex stage does not write the pixel stage's input \"" +
						in.name + "\" (location " + std::to_string(in.location) + ")"));
					break;
				}
			}
		}
		return m_stagesMatch;
	}

	void GpuDevice::drawIndexed(const uint32_t count, const uint32_t start, const int32_t baseVertex)
	{
		if (count == 0 || !m_indexBuffer || !readyToDraw()) return;
		const size_t size = m_index32 ? 4 : 2;
		// GL takes the start as a byte offset into the bound index buffer, passed as a pointer:
		// start 6 with 16-bit indices is byte 12. baseVertex is added to each index after it is
		// read.
		glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(count), m_index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
			reinterpret_cast<const void*>(start * size), baseVertex);
	}

	void GpuDevice::drawIndexedInstanced(const uint32_t count, const uint32_t instances, const uint32_t start, const int32_t baseVertex)
	{
		if (count == 0 || instances == 0 || !m_indexBuffer || !readyToDraw()) return;
		const size_t size = m_index32 ? 4 : 2;
		glDrawElementsInstancedBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(count),
			m_index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(start * size),
			static_cast<GLsizei>(instances), baseVertex);
	}

	void GpuDevice::draw(const uint32_t vertices, const uint32_t start)
	{
		if (vertices == 0 || !readyToDraw()) return;
		glDrawArrays(GL_TRIANGLES, static_cast<GLint>(start), static_cast<GLsizei>(vertices));
	}

	void GpuDevice::drawFullScreenTriangle()
	{
		// No attributes are read, so the vertex shader has only the vertex indices 0 to 2 to work
		// from. The empty layout stays bound afterwards, and the next mesh must set its own.
		setLayout(nullptr);
		draw(3, 0);
	}

	// ---- clears ----

	void GpuDevice::clearColour(const GpuTarget& target, const int32_t attachment, const float rgba[4])
	{
		// The colour mask is always all channels and the scissor test always off, so nothing masks this clear.
		glClearNamedFramebufferfv(target.framebuffer(), GL_COLOR, attachment, rgba);
		// A clear changes the texture as a draw does, so it is marked as written. An index outside
		// the target's attachments, or one without a texture, is passed over.
		if (attachment >= 0 && attachment < target.colourCount() && target.colour(attachment)) target.colour(attachment)->written();
	}

	bool GpuDevice::copyTexture(const GpuTexture& from, const GpuTexture& to)
	{
		const TextureDesc& a = from.desc();
		const TextureDesc& b = to.desc();
		// The copy neither scales, converts nor resolves, so both textures must agree in format
		// and size and have one sample. Otherwise nothing is copied.
		if (a.format != b.format || a.width != b.width || a.height != b.height || a.samples != 1 || b.samples != 1) return false;
		// Copies level 0 from texture to texture, without touching the bound framebuffer or any
		// draw state.
		glCopyImageSubData(from.name(), GL_TEXTURE_2D, 0, 0, 0, 0, to.name(), GL_TEXTURE_2D, 0, 0, 0, 0, a.width, a.height, 1);
		to.written();
		return true;
	}

	void GpuDevice::clearDepthStencil(const GpuTarget& target, const float depth, const uint8_t stencil)
	{
		if (!target.depth()) return;
		// Depth clears obey the depth write mask; a state without depth writes must not keep the old depth.
		const bool restore = m_depthStencil != kUnset && !m_depthState.depthWrite;
		// While no state is known the mask is opened and left open, since the next
		// setDepthStencilState sets it in any case.
		if (restore || m_depthStencil == kUnset) glDepthMask(GL_TRUE);
		// Depth and stencil are cleared in one call. The stencil half obeys the stencil write
		// mask, which Create set to all eight bits.
		glClearNamedFramebufferfi(target.framebuffer(), GL_DEPTH_STENCIL, 0, depth, stencil);
		if (restore) glDepthMask(GL_FALSE);
		target.depth()->written();
	}
}
