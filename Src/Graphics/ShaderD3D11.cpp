// The shader service.
//   [SECTION] loading
//   [SECTION] creation and release
//   [SECTION] binding
#include "ShaderD3D11.hpp"
#include "Base/BinaryReader.hpp"
#include "Base/Log.hpp"
#include "Base/TextReader.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/Interfaces/IKelvoConfig.hpp"
#include "Core/KelvoEngine.hpp"
#include "Graphics/GL/ConstantBuffer.hpp"

namespace kvo
{
	namespace
	{
		// The once-only key these lines share with the window's maximise refusal: only the first of them in a
		// run reaches the log.
		constexpr uint32_t kCreationOnceKey = 0;

		// Reads as false when there is no config, when the key is missing and when its text does
		// not parse as a boolean, so start-up goes on without preloading.
		bool PreloadSetting()
		{
			const IKelvoConfig* config = KelvoEngine::GetConfig();
			if (!config) return false;
			const auto text = config->reader().get(u"D3D11.bPreloadShader");
			return text ? ConfigValue::ToBool(*text).value_or(false) : false;
		}
	}

	// An empty preload is resolved in init, not here, so the configuration need not exist yet when
	// the service is constructed.
	CShaderD3D11::CShaderD3D11(String folder, const std::optional<bool> preload)
		: m_folder(std::move(folder)), m_preload(preload)
	{
	}

	CShaderD3D11::~CShaderD3D11()
	{
		// The device must not keep pointers to programs that go with this service.
		if (m_device && gpu::GpuDevice::PrepareThread())
		{
			// A stage is cleared only where this service left a compiled one; a null boundStage
			// means there is nothing of its own to take off the device.
			if (m_vertex.boundStage) m_device->setVertexStage(nullptr);
			if (m_pixel.boundStage) m_device->setPixelStage(nullptr);
		}
	}

	// [SECTION] loading

	bool CShaderD3D11::init(gpu::GpuDevice* device)
	{
		m_device = device;
		for (auto* null : { &m_vertex.manager, &m_pixel.manager })
		{
			// The null record is marked attempted while its stage stays empty, so compile returns
			// null for it at once instead of trying to build a program from empty source. Binding
			// the null shader therefore sets no stage.
			auto record = std::make_shared<ShaderRecord>();
			record->attempted = true;
			null->addNull(std::move(record));
		}
		m_vertex.null = KelvoHandle<VertexShaderTag>::Make(0);
		m_pixel.null = KelvoHandle<PixelShaderTag>::Make(0);
		// A value given to the constructor wins; the configuration is read only when none was
		// given.
		const bool preload = m_preload ? *m_preload : PreloadSetting();
		if (!load(m_vertex, m_folder + u"VS.KELVO", u".vs", preload)) return false;
		if (!load(m_pixel, m_folder + u"PS.KELVO", u".ps", preload)) return false;
		if (m_device)
		{
			m_device->setVertexStage(nullptr);
			m_device->setPixelStage(nullptr);
		}
		// Makes the first bind after init go through to the device, whatever handle it resolves
		// to.
		invalidate();
		return true;
	}

	// Fails only when the list file itself cannot be opened. A listed shader that cannot be read
	// does not stop the loop or change the result.
	template <class Tag>
	bool CShaderD3D11::load(Kind<Tag>& kind, const String& listFile, const char16_t* extension, const bool preload)
	{
		TextReader list;
		if (!list.open(listFile)) return false;
		String line;
		while (list.readLine(line))
		{
			// Blanks around a name are never part of it (a list edited by hand may carry them).
			const String name = Trim(line);
			if (name.empty()) continue;
			// The first line of a name wins; a later one is not even read.
			if (kind.names.count(name)) continue;
			BinaryReader file(m_folder + name + extension);
			// A missing or empty file leaves the name on the null shader (the open failure and the empty reader
			// are both logged).
			const uint32_t id = create(kind, file, preload);
			// The name is stored even when creation returned 0, and then shares the null handle.
			// That keeps it known to bind, which would otherwise report it as not listed, and
			// makes a later line with the same name skip the file.
			kind.names.emplace(name, id ? KelvoHandle<Tag>::Make(id) : kind.null);
		}
		return true;
	}

	// [SECTION] creation and release

	const gpu::GpuShaderStage* CShaderD3D11::compile(ShaderRecord& record, const gpu::Stage stage)
	{
		// A failed compile counts as an attempt too: later binds get the null stage back without
		// compiling, or logging, the same text again.
		if (record.attempted) return record.stage.get();
		record.attempted = true;
		std::string log;
		record.stage = gpu::GpuShaderStage::Create(stage, record.source, &log);
		if (!record.stage)
		{
			Log::WriteOnce(LogLevel::Fail, stage == gpu::Stage::Vertex ? u"頂点シェーダの作成に失敗しました。" : u"ピクセルシェーダの作成に失敗しました。",
				kCreationOnceKey);
			// The compiler's own text is written for each failing shader, unlike the once-only
			// line above, so the second and later failures still leave a trace at debug level.
			Log::Write(LogLevel::Debug, FromUTF8(log));
		}
		return record.stage.get();
	}

	// Takes the text from the reader's current position to its end and returns the new ID, or 0 on
	// failure. A compile error is not such a failure: the record keeps its ID and binds as no
	// stage.
	template <class Tag>
	uint32_t CShaderD3D11::create(Kind<Tag>& kind, IReader& reader, const bool preload)
	{
		// A reader that is not open counts as having no bytes left, so it takes the same path as
		// an empty one.
		const int64_t size = reader.isOpened() ? reader.size() - reader.getPos() : 0;
		if (size <= 0)
		{
			Log::Write(LogLevel::Fail, u"空の reader から " + kind.name + u" を作成することはできません。");
			return 0;
		}
		auto record = std::make_shared<ShaderRecord>();
		record->source.resize(static_cast<size_t>(size));
		// A short read drops the whole record, so no truncated source reaches the manager.
		if (reader.read(record->source.data(), size) != size)
		{
			Log::Write(LogLevel::Fail, kind.name + u" の作成に失敗しました。");
			return 0;
		}
		if (preload) compile(*record, kind.stage);
		const uint32_t id = kind.manager.add(std::move(record));
		if (id == 0) Log::Write(LogLevel::Fail, kind.name + u" の作成に失敗しました。");
		return id;
	}

	uint32_t CShaderD3D11::createVertexShader(IReader& reader, const bool preload) { return create(m_vertex, reader, preload); }
	uint32_t CShaderD3D11::createPixelShader(IReader& reader, const bool preload) { return create(m_pixel, reader, preload); }

	// Takes the program off the device if it is bound, then erases the record. The order matters,
	// because the record owns the stage the device points to.
	template <class Tag>
	void CShaderD3D11::release(Kind<Tag>& kind, const uint32_t id)
	{
		// ID 0 is the null record that failed names fall back to, so it is not released.
		if (id == 0) return;
		// The device must not keep a program that is about to go.
		const auto record = kind.manager.get(id);
		// The manager must hold the ID before the record is looked into. The stage test keeps a
		// shader that was not compiled from matching a boundStage that is null.
		if (kind.manager.contains(id) && record->stage && record->stage.get() == kind.boundStage)
		{
			if (kind.stage == gpu::Stage::Vertex) m_device->setVertexStage(nullptr);
			else m_device->setPixelStage(nullptr);
			// Both fields go together, so a later bind cannot take a new shader for the one just
			// released.
			kind.bound = nullptr;
			kind.boundStage = nullptr;
		}
		kind.manager.erase(id);
	}

	void CShaderD3D11::releaseVertexShader(const uint32_t id) { release(m_vertex, id); }
	void CShaderD3D11::releasePixelShader(const uint32_t id) { release(m_pixel, id); }

	// The reference points into the record itself, so it must not be used after the ID is
	// released.
	const std::string& CShaderD3D11::getVertexShaderData(const uint32_t id)
	{
		static const std::string s_empty;
		const auto record = m_vertex.manager.get(id);
		return record ? record->source : s_empty;
	}

	const std::string& CShaderD3D11::getPixelShaderData(const uint32_t id)
	{
		static const std::string s_empty;
		const auto record = m_pixel.manager.get(id);
		return record ? record->source : s_empty;
	}

	// Compiles on demand, so asking for the stage of a shader that was neither preloaded nor bound
	// builds it here. The result is null when the compile failed, now or earlier.
	const gpu::GpuShaderStage* CShaderD3D11::getVertexShaderStage(const uint32_t id)
	{
		const auto record = m_vertex.manager.get(id);
		return record ? compile(*record, gpu::Stage::Vertex) : nullptr;
	}

	const gpu::GpuShaderStage* CShaderD3D11::getPixelShaderStage(const uint32_t id)
	{
		const auto record = m_pixel.manager.get(id);
		return record ? compile(*record, gpu::Stage::Pixel) : nullptr;
	}

	// [SECTION] binding

	template <class Tag>
	void CShaderD3D11::bind(Kind<Tag>& kind, const String& name)
	{
		// A name outside the table falls back to the null handle, so the previous shader does not
		// stay bound under the new name. The set of reported names limits the log to one line per
		// name and stage, even when a draw loop asks again each frame.
		const auto it = kind.names.find(name);
		const KelvoHandle<Tag>* handle = it != kind.names.end() ? it->second.get() : kind.null.get();
		if (it == kind.names.end() && kind.reportedUnknown.insert(name).second)
		{
			Log::Write(LogLevel::Fail, kind.name + u" \"" + name + u"\" はシェーダリストにありません。");
		}
		// Skipped only while the device still holds what this service bound: stages may be set on the device
		// directly too (tests, hooks).
		const gpu::GpuShaderStage* current = !m_device ? nullptr
			: kind.stage == gpu::Stage::Vertex ? m_device->vertexStage() : m_device->pixelStage();
		// Before init there is no null handle, so an unknown name ends here with nothing changed.
		if (!handle || (handle == kind.bound && current == kind.boundStage)) return;
		const auto record = kind.manager.get(handle->id());
		const gpu::GpuShaderStage* stage = record ? compile(*record, kind.stage) : nullptr;
		// The bound state is noted even when the compile gave null, so repeating a broken shader's
		// name is skipped like a working one.
		kind.bound = handle;
		kind.boundStage = stage;
		if (!m_device) return;
		if (kind.stage == gpu::Stage::Vertex) m_device->setVertexStage(stage);
		else m_device->setPixelStage(stage);
	}

	void CShaderD3D11::setVertexShader(const String& name) { bind(m_vertex, name); }
	void CShaderD3D11::setPixelShader(const String& name) { bind(m_pixel, name); }

	// Only the handles are forgotten. boundStage stays, because release and the destructor still
	// need it to tell whether the device holds a program of this service.
	void CShaderD3D11::invalidate()
	{
		m_vertex.bound = nullptr;
		m_pixel.bound = nullptr;
	}

	// Unlike bind, an unknown name is not logged here. Before init, when the shared null handle is
	// not there yet, a fresh handle with ID 0 stands in for it.
	VertexShaderHandle CShaderD3D11::getVertexShader(const String& name)
	{
		const auto it = m_vertex.names.find(name);
		return it != m_vertex.names.end() ? it->second : (m_vertex.null ? m_vertex.null : KelvoHandle<VertexShaderTag>::Make(0));
	}

	PixelShaderHandle CShaderD3D11::getPixelShader(const String& name)
	{
		const auto it = m_pixel.names.find(name);
		return it != m_pixel.names.end() ? it->second : (m_pixel.null ? m_pixel.null : KelvoHandle<PixelShaderTag>::Make(0));
	}

	void CShaderD3D11::setConstantBuffer(const int32_t stage, const uint32_t slot, ConstantBufferBase& buffer)
	{
		// Stage values other than vertex and pixel are ignored without a log line.
		if (!m_device || (stage != ShaderStage::Vertex && stage != ShaderStage::Pixel)) return;
		m_device->setUniformBuffer(stage == ShaderStage::Vertex ? gpu::Stage::Vertex : gpu::Stage::Pixel, slot, buffer.buffer());
	}

	// Default arguments apply, so the engine's instance uses the standard folder and takes
	// preloading from the configuration.
	ServicePtr<IKelvoShader> KelvoEngine::CreateShader() { return MakeService<CShaderD3D11>{}; }
}
