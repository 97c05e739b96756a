// GPU objects: immutable textures, framebuffer targets, buffers, separable shader stages and vertex layouts.
// Each owns one GL object and deletes it on destruction; all calls run on the thread the context is current on,
// and none may outlive the GpuDevice that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "GpuTypes.hpp"
#include "Image/Image.hpp"

namespace kvo::gpu
{
	struct TextureDesc
	{
		PixelFormat format = PixelFormat::RGBA8;
		int32_t width = 1;
		int32_t height = 1;
		int32_t levels = 1;
		int32_t samples = 1;        // above 1: a multisample texture (one level)
	};

	// A number that changes whenever a texture's or buffer's contents may have changed: taken from one counter for
	// all of them at creation and at every write (uploads, buffer writes, draws and clears into a target holding
	// the texture, copies into it), so two readings compare equal only when nothing was written in between, and a
	// new object never shows an old object's number.
	uint64_t NextContentStamp();

	// A texture with immutable storage: its level count is fixed at creation, so it is complete under every
	// sampler (a mutable one-level texture sampled with a mip filter reads as black).
	class GpuTexture
	{
	public:
		// levelData: one pointer per level (tightly packed rows, top row first) or empty for undefined contents.
		static std::unique_ptr<GpuTexture> Create(const TextureDesc& desc, const std::vector<const void*>& levelData = {});
		~GpuTexture();
		GpuTexture(const GpuTexture&) = delete;
		GpuTexture& operator=(const GpuTexture&) = delete;

		// Replaces a rectangle of a level from rows `pitch` bytes apart.
		void uploadRect(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, const void* data, int32_t pitch);
		// Bytes the GPU stores for this texture (all levels and samples).
		uint64_t byteSize() const;

		uint32_t name() const { return m_name; }
		const TextureDesc& desc() const { return m_desc; }
		bool isSrgb() const { return m_desc.format == PixelFormat::RGBA8_SRGB; }
		// sRGB textures also have a plain RGBA8 view of the same storage, which reads the stored bytes unconverted.
		uint32_t rawView() const { return m_rawView; }
		// See NextContentStamp. `written` is called by whatever writes the texture other than its own uploads.
		uint64_t contentStamp() const { return m_stamp; }
		void written() const { m_stamp = NextContentStamp(); }

	private:
		GpuTexture() = default;
		uint32_t m_name = 0;
		uint32_t m_rawView = 0;
		TextureDesc m_desc;
		mutable uint64_t m_stamp = 0;
	};

	// A framebuffer over 0-8 colour textures and an optional depth-stencil texture, all of one size. Clears ignore
	// the pipeline state (masks, scissor) whatever was left bound, as render-target clears always have.
	class GpuTarget
	{
	public:
		static std::unique_ptr<GpuTarget> Create(std::vector<std::shared_ptr<GpuTexture>> colours, std::shared_ptr<GpuTexture> depth);
		~GpuTarget();
		GpuTarget(const GpuTarget&) = delete;
		GpuTarget& operator=(const GpuTarget&) = delete;

		uint32_t framebuffer() const { return m_framebuffer; }
		GpuSize size() const { return m_size; }
		int32_t colourCount() const { return static_cast<int32_t>(m_colours.size()); }
		const std::shared_ptr<GpuTexture>& colour(int32_t i) const { return m_colours[static_cast<size_t>(i)]; }
		const std::shared_ptr<GpuTexture>& depth() const { return m_depth; }
		// Every attachment's content stamp moves on (the target is about to be drawn into or cleared).
		void written() const;

		// Reads colour attachment i as RGBA8 rows, top row first (sRGB targets give their stored bytes).
		Image readPixels(int32_t i = 0) const;
		// Reads colour attachment i as floats, `components` per pixel (1 or 4), top row first.
		std::vector<float> readFloats(int32_t i, int32_t components) const;
		// Reads colour attachment i as packed 32-bit words (RGB10A2: red in bits 0-9).
		std::vector<uint32_t> readPacked1010102(int32_t i) const;
		// Reads the depth values, top row first.
		std::vector<float> readDepth() const;

	private:
		friend class GpuDevice;
		GpuTarget() = default;
		uint32_t m_framebuffer = 0;
		GpuSize m_size;
		std::vector<std::shared_ptr<GpuTexture>> m_colours;
		std::shared_ptr<GpuTexture> m_depth;
	};

	enum class BufferKind : int32_t { Vertex, Index, Uniform };
	enum class WriteMode : int32_t { Discard, NoOverwrite };

	class GpuBuffer
	{
	public:
		static std::unique_ptr<GpuBuffer> Create(BufferKind kind, uint32_t size, const void* initial = nullptr);
		// Storage that never changes after creation (glNamedBufferStorage without update flags); writes are refused.
		static std::unique_ptr<GpuBuffer> CreateImmutable(BufferKind kind, uint32_t size, const void* initial);
		~GpuBuffer();
		GpuBuffer(const GpuBuffer&) = delete;
		GpuBuffer& operator=(const GpuBuffer&) = delete;
		// Writes bytes at an offset; Discard orphans the old contents, NoOverwrite promises not to touch data a
		// queued draw reads. False when the range is outside the buffer or the buffer is immutable.
		bool write(uint32_t offset, const void* data, uint32_t size, WriteMode mode);
		uint32_t name() const { return m_name; }
		uint32_t size() const { return m_size; }
		BufferKind kind() const { return m_kind; }
		bool isImmutable() const { return m_immutable; }
		uint64_t contentStamp() const { return m_stamp; }

	private:
		GpuBuffer() = default;
		uint64_t m_stamp = NextContentStamp();
		bool m_immutable = false;
		uint32_t m_name = 0;
		uint32_t m_size = 0;
		BufferKind m_kind = BufferKind::Vertex;
	};

	// One stage as a separable program from GLSL 4.50 text.
	class GpuShaderStage
	{
	public:
		struct Variable
		{
			int32_t location = -1;
			uint32_t type = 0;     // GL type enum
			std::string name;
		};
		struct Block
		{
			int32_t binding = -1;
			int32_t size = 0;
			std::string name;
		};

		// nullptr when the text does not compile or link; the driver's log is in `log`.
		static std::unique_ptr<GpuShaderStage> Create(Stage stage, const std::string& source, std::string* log);
		~GpuShaderStage();
		GpuShaderStage(const GpuShaderStage&) = delete;
		GpuShaderStage& operator=(const GpuShaderStage&) = delete;

		Stage stage() const { return m_stage; }
		uint32_t program() const { return m_program; }
		// Active stage inputs and outputs by location (built-ins excluded), and uniform blocks by binding.
		const std::vector<Variable>& inputs() const { return m_inputs; }
		const std::vector<Variable>& outputs() const { return m_outputs; }
		const std::vector<Block>& uniformBlocks() const { return m_blocks; }

	private:
		GpuShaderStage() = default;
		Stage m_stage = Stage::Vertex;
		uint32_t m_program = 0;
		std::vector<Variable> m_inputs;
		std::vector<Variable> m_outputs;
		std::vector<Block> m_blocks;
	};

	// One vertex attribute: where it is read from and what the vertex stage sees at `location`.
	struct VertexElement
	{
		enum class Type : int32_t { Float, UNorm8 };
		uint32_t location = 0;
		int32_t components = 4;
		Type type = Type::Float;
		uint32_t offset = 0;
		uint32_t slot = 0;
		bool perInstance = false;
	};

	// A vertex array object built from an element list.
	class GpuVertexLayout
	{
	public:
		// nullptr when an active input of the vertex stage has no element.
		static std::unique_ptr<GpuVertexLayout> Create(const std::vector<VertexElement>& elements, const GpuShaderStage& vertexStage);
		// The empty layout of attribute-less draws.
		static std::unique_ptr<GpuVertexLayout> CreateEmpty();
		~GpuVertexLayout();
		GpuVertexLayout(const GpuVertexLayout&) = delete;
		GpuVertexLayout& operator=(const GpuVertexLayout&) = delete;
		uint32_t name() const { return m_name; }

	private:
		GpuVertexLayout() = default;
		uint32_t m_name = 0;
	};
}
