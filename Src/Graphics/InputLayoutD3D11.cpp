// The input-layout service.
#include "InputLayoutD3D11.hpp"
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		// Turns engine vertex element lists into GL vertex layouts and hands them out by id. Both
		// init and create go through make, which converts the list, builds the layout against a
		// vertex shader stage and wraps it in a shared record for the manager. Semantics become
		// fixed attribute locations, so shaders and layouts must agree on that numbering. init
		// must run before set can bind anything, since it stores the device.
		constexpr const char16_t* kCreateFailed = u"InputLayout の作成に失敗しました。";

		// The 2D sprite vertex: position, texture coordinate, colour in 20 bytes.
		std::vector<InputElementDesc> SpriteElements()
		{
			return {
				{ "POSITION", 0, InputFormat::R32G32_FLOAT, 0, 0, 0, 0 },
				{ "TEXCOORD", 0, InputFormat::R32G32_FLOAT, 0, 8, 0, 0 },
				{ "COLOR", 0, InputFormat::R8G8B8A8_UNORM, 0, 16, 0, 0 },
			};
		}
	}

	CInputLayoutD3D11::CInputLayoutD3D11(IKelvoShader* shaders) : m_shaders(shaders) {}

	CInputLayoutD3D11::~CInputLayoutD3D11()
	{
		// Unbinds first, so the device is not left holding a layout that goes away with this
		// service.
		if (m_device && gpu::GpuDevice::PrepareThread()) m_device->setLayout(nullptr);
	}

	std::optional<uint32_t> CInputLayoutD3D11::Location(const std::string& semantic, const uint32_t index)
	{
		// New semantics are appended, so the locations of the existing ones never move.
		static const char* const kTable[] = { "POSITION", "TEXCOORD", "COLOR", "NORMAL" };
		// Only index 0 is mapped: COLOR 0 gives location 2, while TEXCOORD 1 gives nothing and
		// fails the whole list.
		if (index != 0) return std::nullopt;
		for (uint32_t i = 0; i < std::size(kTable); ++i)
		{
			if (semantic == kTable[i]) return i;
		}
		return std::nullopt;
	}

	// Order matters for elements using kAppendAlignedElement, as each one starts where the
	// previous element of the same slot ended. One unsupported element rejects the entire list.
	std::optional<std::vector<gpu::VertexElement>> CInputLayoutD3D11::Convert(const std::vector<InputElementDesc>& elements)
	{
		std::vector<gpu::VertexElement> out;
		std::vector<uint32_t> next;      // running offset per slot
		for (const auto& e : elements)
		{
			const auto location = Location(e.semanticName, e.semanticIndex);
			// The slot limit also bounds the resize of `next` below.
			if (!location || e.inputSlot >= 16) return std::nullopt;
			gpu::VertexElement v;
			v.location = *location;
			v.slot = e.inputSlot;
			v.perInstance = e.inputSlotClass == 1;
			switch (e.format)
			{
			case InputFormat::R32_FLOAT: v.components = 1; break;
			case InputFormat::R32G32_FLOAT: v.components = 2; break;
			case InputFormat::R32G32B32_FLOAT: v.components = 3; break;
			case InputFormat::R32G32B32A32_FLOAT: v.components = 4; break;
			case InputFormat::R8G8B8A8_UNORM: v.components = 4; v.type = gpu::VertexElement::Type::UNorm8; break;
			default: return std::nullopt;
			}
			// UNorm8 packs four components into 4 bytes; floats take 4 each, so three components
			// take 12.
			const uint32_t bytes = v.type == gpu::VertexElement::Type::UNorm8 ? 4 : 4 * static_cast<uint32_t>(v.components);
			if (next.size() <= e.inputSlot) next.resize(e.inputSlot + 1, 0);
			v.offset = e.alignedByteOffset == kAppendAlignedElement ? next[e.inputSlot] : e.alignedByteOffset;
			// Explicit offsets move the running offset too: 8 bytes at offset 8 put an appended
			// successor at 16.
			next[e.inputSlot] = v.offset + bytes;
			out.push_back(v);
		}
		return out;
	}

	// Returns 1 or 0 as a success flag, not an id, and leaves `out` untouched on failure.
	uint32_t CInputLayoutD3D11::make(const std::vector<InputElementDesc>& elements, const uint32_t vertexShader,
		std::shared_ptr<InputLayout11>* out)
	{
		if (elements.empty())
		{
			Log::Write(LogLevel::Fail, u"空の InputElementDesc から InputLayout を作成することはできません。");
			return 0;
		}
		if (vertexShader == 0 || !m_shaders)
		{
			Log::Write(LogLevel::Fail, u"空の VertexShader から InputLayout を作成することはできません。");
			return 0;
		}
		const gpu::GpuShaderStage* stage = m_shaders->getVertexShaderStage(vertexShader);
		const auto converted = Convert(elements);
		auto record = std::make_shared<InputLayout11>();
		// An unknown shader, a rejected list and a vertex input without an element all leave the
		// layout null and share the one message below.
		if (stage && converted) record->layout = gpu::GpuVertexLayout::Create(*converted, *stage);
		if (!record->layout)
		{
			Log::Write(LogLevel::Fail, kCreateFailed);
			return 0;
		}
		*out = std::move(record);
		return 1;
	}

	bool CInputLayoutD3D11::init(gpu::GpuDevice* device)
	{
		m_device = device;
		// A shader service given to the constructor wins over the engine's own.
		if (!m_shaders) m_shaders = KelvoEngine::GetShader();
		// Despite its name this ends up holding a real layout, the sprite one, which becomes the
		// manager's null entry.
		std::shared_ptr<InputLayout11> null;
		// Without a shader service the id stays 0, which make rejects, so init fails.
		const uint32_t sprite = m_shaders ? m_shaders->getVertexShader(u"Sprite")->id() : 0;
		if (!make(SpriteElements(), sprite, &null))
		{
			Log::Write(LogLevel::Fail, u"Null InputLayout の作成に失敗しました。");
			return false;
		}
		m_manager.addNull(std::move(null));
		return true;
	}

	uint32_t CInputLayoutD3D11::create(const std::vector<InputElementDesc>& elements, const uint32_t vertexShader)
	{
		std::shared_ptr<InputLayout11> record;
		if (!make(elements, vertexShader, &record)) return 0;
		// The id comes from the manager, and 0 here is a failure even though the layout was built.
		const uint32_t id = m_manager.add(std::move(record));
		if (id == 0) Log::Write(LogLevel::Fail, kCreateFailed);
		return id;
	}

	void CInputLayoutD3D11::release(const uint32_t id)
	{
		// Releasing 0 or an id already released does nothing.
		if (id == 0 || !m_manager.contains(id)) return;
		// GL keeps a bound vertex array alive past its deletion; the device forgets it as it goes.
		m_manager.erase(id);
	}

	void CInputLayoutD3D11::set(const uint32_t id)
	{
		// The device compares with what GL has bound, full-screen draws included, so a repeat costs no GL call.
		if (!m_device) return;
		const auto record = m_manager.get(id);
		// A missing record or layout unbinds the current layout instead of leaving the previous
		// one in place.
		m_device->setLayout(record && record->layout ? record->layout.get() : nullptr);
	}

	void CInputLayoutD3D11::setNone()
	{
		// Goes straight to the device without consulting the manager, so the sprite layout is not
		// substituted.
		if (m_device) m_device->setLayout(nullptr);
	}

	ServicePtr<IKelvoInputLayout> KelvoEngine::CreateInputLayout() { return MakeService<CInputLayoutD3D11>{}; }
}
