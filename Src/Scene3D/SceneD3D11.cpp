// The 3D scene service.
// [SECTION] start-up and camera
// [SECTION] recording
// [SECTION] passes
// [SECTION] frame key
#include "SceneD3D11.hpp"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "Core/Interfaces/IKelvoInput.hpp"
#include "Core/Interfaces/IKelvoInputLayout.hpp"
#include "Core/Interfaces/IKelvoProfiler.hpp"
#include "Core/Interfaces/IKelvoShader.hpp"
#include "Core/KelvoEngine.hpp"
#include "Graphics/GL/GpuDevice.hpp"
#include "Graphics/GL/GpuResources.hpp"

namespace kvo
{
	namespace
	{
		// The position in each list is the number the code selects by: FogKind for fog, the light
		// type for lights and the mode for anti-aliasing. Reordering a list would select other
		// shaders.
		const String kFogNames[5] = { u"NoFog", u"LinearFog", u"ExponentialFog", u"SquaredExponentialFog", u"HeightFog" };
		const String kLightNames[3] = { u"NoLight", u"DirectionalLight", u"PointLight" };
		const String kAntiAliasingNames[4] = { u"FXAA_None", u"FXAA_Q20", u"FXAA_Q25", u"FXAA_Q39" };

		// Shader names by variant: 1 untextured, 2 textured, 3 and 4 their instanced forms, 5 particles, 6 their
		// instanced form.
		struct NameTable
		{
			// Entry 0 stays empty because variant 0 means that none has been recorded yet. The
			// deferred tables end at 4, as particles exist only in the forward list.
			String deferredVS[5], deferredPS[5];
			String forwardVS[7][3], forwardPS[7][5];
			NameTable()
			{
				const String dvs[5] = { u"", u"MeshDeferred", u"TexturedMeshDeferred", u"MeshDeferredInstancing", u"TexturedMeshDeferredInstancing" };
				// Instancing changes only the vertex shader, so variants 3 and 4 repeat the pixel
				// shaders of 1 and 2.
				const String dps[5] = { u"", u"MeshDeferred", u"TexturedMeshDeferred", u"MeshDeferred", u"TexturedMeshDeferred" };
				std::copy_n(dvs, 5, deferredVS);
				std::copy_n(dps, 5, deferredPS);
				const String fvs[7] = { u"", u"MeshForward_", u"TexturedMeshForward_", u"MeshForwardInstancing_", u"TexturedMeshForwardInstancing_", u"", u"" };
				const String fps[7] = { u"", u"MeshForward_", u"TexturedMeshForward_", u"MeshForward_", u"TexturedMeshForward_", u"TexturedMeshForward_", u"TexturedMeshForward_" };
				for (int v = 1; v < 7; ++v)
				{
					// Particle vertex shaders have one name for all three light kinds; the others
					// get the light's name appended, such as "MeshForward_PointLight".
					for (int l = 0; l < 3; ++l) forwardVS[v][l] = v == 5 ? String(u"Particle") : v == 6 ? String(u"ParticleInstancing") : fvs[v] + kLightNames[l];
					for (int f = 0; f < 5; ++f) forwardPS[v][f] = fps[v] + kFogNames[f];
				}
			}
		};
		const NameTable& Names()
		{
			// Built on the first call and kept, so binding a variant looks a name up instead of
			// joining strings for every draw.
			static const NameTable names;
			return names;
		}

		uint32_t Instanced(uint32_t variant)
		{
			switch (variant)
			{
			case 1: return 3;
			case 2: return 4;
			case 5: return 6;
			default: return variant;
			}
		}

		std::vector<InputElementDesc> MeshElements()
		{
			// Offsets 0, 12 and 24 describe a tightly packed vertex of 32 bytes: three floats of
			// position, three of normal and two of texture coordinates. They have to follow the
			// vertex data the meshes are made from.
			return {
				{ "POSITION", 0, InputFormat::R32G32B32_FLOAT, 0, 0, 0, 0 },
				{ "NORMAL", 0, InputFormat::R32G32B32_FLOAT, 0, 12, 0, 0 },
				{ "TEXCOORD", 0, InputFormat::R32G32_FLOAT, 0, 24, 0, 0 },
			};
		}

		void PutFloats(uint8_t* out, uint32_t offset, std::initializer_list<float> values)
		{
			// The offset counts bytes and moves on by 4 per value. The caller must provide the
			// room; nothing is checked here.
			for (const float v : values)
			{
				std::memcpy(out + offset, &v, 4);
				offset += 4;
			}
		}

		// v as the light target holds it: a half float, rounded toward zero as llvmpipe converts a clear colour and
		// a pass's output (a nearest-even rounding moved some pixels of the tool's goldens by one level).
		float HalfRounded(float v)
		{
			// Infinities, NaN and zero are returned as they are, since the exponent and the step
			// below make sense only for finite non-zero values.
			if (!std::isfinite(v) || v == 0.0f) return v;
			int exponent = 0;
			std::frexp(v, &exponent);
			// 11 significant bits for normal halves; subnormals keep a fixed step of 2^-24.
			const int bits = std::max(exponent, -13) - 11;
			// For 0.1 the exponent is -3 and the step 2^-14; 1638.4 steps are cut to 1638, which
			// gives about 0.099976.
			const float step = std::ldexp(1.0f, bits);
			const float r = std::trunc(v / step) * step;
			// 65504 is the largest finite half. The limit is applied to the magnitude and the sign
			// put back afterwards.
			return std::min(std::abs(r), 65504.0f) * (r < 0 ? -1.0f : 1.0f);
		}

		bool Upload(ConstantBufferBase& buffer, const void* data, uint32_t bytes)
		{
			// Only the part in use is written (an instanced draw of n fills n entries of 1024).
			const gpu::GpuBuffer* b = buffer.buffer();
			// Discard lets the driver hand out fresh memory, so earlier draws still waiting on the
			// GPU keep their own contents. The result is false when there is no buffer.
			return b && const_cast<gpu::GpuBuffer*>(b)->write(0, data, bytes, gpu::WriteMode::Discard);
		}
	}

	// [SECTION] start-up and camera

	CSceneD3D11::CSceneD3D11()
	{
		m_camera = MakeCameraRecord(Camera{}, 0, 0);
	}

	CSceneD3D11::~CSceneD3D11() = default;

	bool CSceneD3D11::init(gpu::GpuDevice* device, const WindowState*)
	{
		m_device = device;
		IKelvoShader* shaders = KelvoEngine::GetShader();
		IKelvoInputLayout* layouts = KelvoEngine::GetInputLayout();
		if (!device || !shaders || !layouts) return false;
		// One layout serves all variants of its pass, the instanced ones too: per-instance data
		// comes from constant buffers, not from a vertex stream. The vertex shaders of a pass must
		// therefore take the same inputs.
		m_deferredLayout = layouts->create(MeshElements(), shaders->getVertexShader(u"MeshDeferred")->id());
		m_forwardLayout = layouts->create(MeshElements(), shaders->getVertexShader(u"MeshForward_NoLight")->id());
		if (m_deferredLayout == 0 || m_forwardLayout == 0) return false;
		// Builds the name table during start-up rather than in the first frame that draws.
		Names();
		if (const IKelvoGraphics* graphics = KelvoEngine::GetGraphics())
		{
			const Resolution size = graphics->getRenderSize();
			m_width = size.width;
			m_height = size.height;
		}
		// The constructor's record was made for a size of 0 by 0; it is made again from the same
		// camera now that the render size has been read.
		m_camera = MakeCameraRecord(m_camera.camera, m_width, m_height);
		return true;
	}

	void CSceneD3D11::setCamera(const Camera& camera, const int32_t width, const int32_t height)
	{
		m_width = width;
		m_height = height;
		m_camera = MakeCameraRecord(camera, width, height);
		// Comes after the new record is stored, so that a ray worked out from this scene's camera
		// uses the new view.
		if (IKelvoInput* input = KelvoEngine::GetInput()) input->updateMouseRay();
	}

	void CSceneD3D11::resize(const int32_t width, const int32_t height)
	{
		m_width = width;
		m_height = height;
		m_camera = MakeCameraRecord(m_camera.camera, width, height);
	}

	bool CSceneD3D11::rayThrough(const double x, const double y, double origin[3], double direction[3]) const
	{
		return RayThrough(m_camera, x, y, origin, direction);
	}

	void CSceneD3D11::setLight(const int32_t index, const Light& light)
	{
		// An index outside the array is ignored here, and getLight answers it with a default
		// Light.
		if (index < 0 || index >= int32_t(kMaxLights)) return;
		m_lights[size_t(index)] = light;
	}

	Light CSceneD3D11::getLight(const int32_t index) const
	{
		if (index < 0 || index >= int32_t(kMaxLights)) return Light{};
		return m_lights[size_t(index)];
	}

	void CSceneD3D11::setAntiAliasing(const int32_t mode)
	{
		// The mode indexes the four shader names in renderAntiAliasing, so a value outside 0 to 3
		// must not be stored; the previous mode stays.
		if (mode < 0 || mode > 3) return;
		m_antiAliasing = mode;
	}

	// [SECTION] recording

	void CSceneD3D11::record(SceneCommandList& list, const MeshHandle& mesh, const uint32_t start, const uint32_t count,
		const TextureHandle& texture, const Float4x4& world, const ColorF& color)
	{
		const IKelvoMesh* meshes = KelvoEngine::GetMesh();
		if (!mesh || !meshes) return;
		// A negative index count becomes 0 before the cast, and draw then refuses the mesh instead
		// of seeing a huge count.
		list.draw(mesh, uint32_t(std::max(meshes->indexCount(mesh->id()), 0)), start, count, texture, world, color);
	}

	void CSceneD3D11::drawSubset(const MeshHandle& mesh, const uint32_t start, const uint32_t count, const TextureHandle& texture,
		const Float4x4& world, const ColorF& color)
	{
		record(m_deferred, mesh, start, count, texture, world, color);
	}

	void CSceneD3D11::drawForward(const MeshHandle& mesh, const uint32_t start, const uint32_t count, const TextureHandle& texture,
		const Float4x4& world, const ColorF& color)
	{
		record(m_forward, mesh, start, count, texture, world, color);
	}

	void CSceneD3D11::drawParticles(const MeshHandle& mesh, const std::vector<Particle>& particles, const TextureHandle& texture)
	{
		const IKelvoMesh* meshes = KelvoEngine::GetMesh();
		if (!mesh || !meshes || !texture) return;
		const uint32_t indices = uint32_t(std::max(meshes->indexCount(mesh->id()), 0));
		// Each particle is recorded as a draw of the whole mesh, and equal ranges merge in the
		// list: 2500 particles with finite matrices become instanced draws of 1024, 1024 and 452.
		// A particle with a non-finite matrix is left out alone.
		for (const Particle& p : particles) m_forward.draw(mesh, indices, 0, indices, texture, p.world, p.color, true);
	}

	// [SECTION] passes

	void CSceneD3D11::bindVariant(const uint32_t variant, const int32_t lightKind, const int32_t fogKind, const bool forward)
	{
		IKelvoShader* shaders = KelvoEngine::GetShader();
		const NameTable& n = Names();
		if (forward)
		{
			// Variant 0 and numbers past the table bind nothing. The light and fog kinds are not
			// checked here; replay passes them already limited to the tables' sizes.
			if (variant == 0 || variant > 6) return;
			shaders->setVertexShader(n.forwardVS[variant][lightKind]);
			shaders->setPixelShader(n.forwardPS[variant][fogKind]);
		}
		else
		{
			if (variant == 0 || variant > 4) return;
			shaders->setVertexShader(n.deferredVS[variant]);
			shaders->setPixelShader(n.deferredPS[variant]);
		}
	}

	// Plays the commands in recorded order. States go straight to the device, while the shader
	// choice is put off until a draw needs it. The result counts device draw calls, so an
	// instanced draw counts once however many instances it has.
	uint32_t CSceneD3D11::replay(SceneCommandList& list, const bool forward)
	{
		gpu::GpuDevice& d = *m_device;
		IKelvoMesh* meshes = KelvoEngine::GetMesh();
		IKelvoTexture* textures = KelvoEngine::GetTexture();
		const auto& matrices = list.matrices();
		const auto& colours = list.colours();
		// Position of the next unread matrix and colour. It moves only with draws, by their
		// instance count, which keeps it in step with the order of recording.
		size_t next = 0;
		uint32_t variant = 0, bound = 0, calls = 0;
		int32_t lightKind = 0, fogKind = 0;
		bool changed = false;
		for (const SceneCommand& c : list.commands())
		{
			const uint32_t* p = c.payload;
			switch (c.kind)
			{
			case CommandKind::Empty:
				break;
			case CommandKind::Mesh:
				if (meshes) meshes->bind(p[0]);
				break;
			case CommandKind::Blend:
				d.setBlendState(p[0]);
				break;
			case CommandKind::Rasterizer:
				// Joins the two words low first, as the list split them. The cast comes before the
				// shift because shifting a 32-bit value by 32 is undefined.
				d.setRasterizerState(p[0] | uint64_t(p[1]) << 32);
				break;
			case CommandKind::DepthStencil:
				d.setDepthStencilState(p[0] | uint64_t(p[1]) << 32);
				break;
			case CommandKind::StencilReference:
				d.setStencilReference(uint8_t(p[0]));
				break;
			case CommandKind::Sampler:
				d.setSampler(gpu::Stage::Pixel, p[0], p[1] | uint64_t(p[2]) << 32);
				break;
			case CommandKind::Texture:
				if (textures) textures->setPS(p[0], p[1]);
				break;
			case CommandKind::Variant:
				variant = p[0];
				break;
			case CommandKind::Fog:
			{
				const FogParameters& fog = list.fogRecords()[p[0]];
				fogKind = FogKind(fog.type);
				const Float4 colour = LinearColour(fog.color);
				// Writes from byte 16 on, behind the camera position that renderForward put into
				// bytes 0 to 15; the upload below sends both together.
				PutFloats(m_forwardFogBytes.data(), 16, { colour.x, colour.y, colour.z, colour.w, float(fog.parameters[0]),
					float(fog.parameters[1]), float(fog.parameters[2]), float(fog.parameters[3]) });
				m_forwardFog.update(m_forwardFogBytes.data(), uint32_t(m_forwardFogBytes.size()));
				// The pixel shader's name depends on the fog kind, so the next draw must bind
				// again even if its variant is the same.
				changed = true;
				break;
			}
			case CommandKind::Ambient:
			{
				const float linear[3] = { std::bit_cast<float>(p[0]), std::bit_cast<float>(p[1]), std::bit_cast<float>(p[2]) };
				WriteForwardAmbient(linear, m_forwardLightBytes.data());
				// Ambient colour and light share one byte array, so each upload also carries what
				// the other command last wrote. The ambient colour does not affect the shader's
				// name, so no new binding is asked for.
				m_forwardLight.update(m_forwardLightBytes.data(), kForwardLightSize);
				break;
			}
			case CommandKind::Light:
			{
				const Light& light = list.lightRecords()[p[0]];
				// The kind indexes three shader names, so a type outside 0 to 2 falls back to 0,
				// the form without light.
				lightKind = light.type >= 0 && light.type <= 2 ? light.type : 0;
				WriteForwardLight(light, m_forwardLightBytes.data());
				m_forwardLight.update(m_forwardLightBytes.data(), kForwardLightSize);
				changed = true;
				break;
			}
			case CommandKind::Draw:
			{
				const uint32_t start = p[0], count = p[1], instances = p[2];
				// Stops before a draw that would read past the recorded matrices and returns the
				// calls made so far.
				if (next + instances > matrices.size()) return calls;
				// The instanced form is chosen per draw, not recorded: with variant 2, a draw of
				// one instance binds 2 and a following draw of ten binds 4, without a Variant
				// command between them.
				const uint32_t want = instances < 2 ? variant : Instanced(variant);
				// Binding here, not at the fog, light and variant commands, means that several
				// changes before one draw cost a single binding.
				if (variant != 0 && (want != bound || changed))
				{
					bindVariant(want, lightKind, fogKind, forward);
					bound = want;
					changed = false;
				}
				if (instances < 2)
				{
					// A single draw's constants are the world matrix in bytes 0 to 63 and the
					// colour in bytes 64 to 79.
					uint8_t bytes[80];
					std::memcpy(bytes, &matrices[next], 64);
					std::memcpy(bytes + 64, &colours[next], 16);
					m_draw.update(bytes, 80);
					d.drawIndexed(count, start, 0);
				}
				else
				{
					// The instances of a merged draw were recorded one after another, so they lie
					// together from next on. A draw holds at most kMaxInstances of them, which
					// bounds both uploads.
					Upload(m_instanceWorlds, &matrices[next], instances * 64);
					Upload(m_instanceColours, &colours[next], instances * 16);
					d.drawIndexedInstanced(count, instances, start, 0);
				}
				next += instances;
				++calls;
				break;
			}
			}
		}
		return calls;
	}

	void CSceneD3D11::renderGeometry()
	{
		// A list without draws is not reset, so state commands recorded so far stay in it for the
		// draws still to come.
		if (!m_deferred.hasWork()) return;
		IKelvoShader* shaders = KelvoEngine::GetShader();
		IKelvoInputLayout* layouts = KelvoEngine::GetInputLayout();
		uint32_t calls = 0;
		// A camera without a view draws nothing; the recorded frame is dropped all the same.
		if (m_device && shaders && layouts && m_camera.valid)
		{
			layouts->set(m_deferredLayout);
			// The deferred list does not open with a blend command, so without this line the pass
			// would begin with whatever blend state was set before it.
			m_device->setBlendState(gpu::Preset::Blend[1]);
			m_viewProjection.update(&m_camera.viewProjection, 64);
			const Double3& eye = m_camera.camera.pos;
			const float position[4] = { float(eye.x), float(eye.y), float(eye.z), 0.0f };
			m_cameraPosition.update(position, 16);
			// The slots match those of renderForward; slot 2 is left out because only the forward
			// shaders get the light there.
			shaders->setConstantBuffer(ShaderStage::Vertex, 0, m_viewProjection);
			shaders->setConstantBuffer(ShaderStage::Vertex, 1, m_draw);
			shaders->setConstantBuffer(ShaderStage::Vertex, 3, m_instanceWorlds);
			shaders->setConstantBuffer(ShaderStage::Vertex, 4, m_instanceColours);
			shaders->setConstantBuffer(ShaderStage::Pixel, 0, m_cameraPosition);
			calls = replay(m_deferred, false);
		}
		// Has to follow the replay, since it clears the commands and releases the mesh and texture
		// handles. The states in effect are recorded again at the start of the next list.
		m_deferred.reset();
		// Added to statistic 0, as in renderForward, so both passes count towards the same figure.
		if (IKelvoProfiler* profiler = KelvoEngine::GetProfiler()) profiler->addStatistic(0, calls);
	}

	void CSceneD3D11::renderLighting()
	{
		IKelvoShader* shaders = KelvoEngine::GetShader();
		if (!shaders) return;
		uint8_t view[80] = {};
		std::memcpy(view, &m_camera.view, 64);
		const double fov = m_camera.valid ? m_camera.camera.fov : 90.0;
		// For a camera that is not valid, 90 degrees and an aspect of 1 are used and its height is
		// never divided by.
		const double aspect = m_camera.valid ? double(m_camera.width) / m_camera.height : 1.0;
		// Degrees times pi / 360 is half the angle in radians: a field of view of 90 gives tan(45
		// degrees) = 1. The four floats follow the 64 bytes of the view matrix.
		PutFloats(view, 64, { float(std::tan(fov * std::numbers::pi / 360)), float(aspect), 0.0f, 0.0f });
		m_lightView.update(view, 80);
		// Uses the scene's own lights, ambient colour and fog; the forward list keeps separate
		// ones, which reach its shaders through its commands.
		BuildLightBuffer(m_lights, m_ambient, m_camera.camera.pos, m_fog, m_lightBytes.data());
		m_lightBuffer.update(m_lightBytes.data(), kLightBufferSize);
		shaders->setConstantBuffer(ShaderStage::Vertex, 0, m_lightView);
		shaders->setConstantBuffer(ShaderStage::Pixel, 0, m_lightBuffer);
		// The names are joined once, on the first call. Their order is that of kFogNames, so
		// FogKind can index them directly.
		static const String names[5] = { u"LightAccumulation_" + kFogNames[0], u"LightAccumulation_" + kFogNames[1],
			u"LightAccumulation_" + kFogNames[2], u"LightAccumulation_" + kFogNames[3], u"LightAccumulation_" + kFogNames[4] };
		shaders->setPixelShader(names[FogKind(m_fog.type)]);
	}

	bool CSceneD3D11::uniformLight(float value[4]) const
	{
		// The pass's result with no light and no fog: the ambient term of the light buffer, visibility 1.
		if (FogKind(m_fog.type) != 0) return false;
		// A single directional or point light anywhere in the array makes the result vary over the
		// picture; entries of other types do not count.
		for (const Light& l : m_lights)
		{
			if (l.type == LightType::Directional || l.type == LightType::Point) return false;
		}
		const Float4 a = LinearColour(m_ambient);
		value[0] = a.x;
		value[1] = a.y;
		value[2] = a.z;
		value[3] = 1.0f;
		return true;
	}

	void CSceneD3D11::renderComposition()
	{
		IKelvoShader* shaders = KelvoEngine::GetShader();
		if (!shaders) return;
		// The fog colour, then the light of a frame whose light is uniform (read by that finalize variant alone).
		float values[8] = {};
		const Float4 fog = LinearColour(m_fog.color);
		std::memcpy(values, &fog, 16);
		// Writes values 4 to 7 only when it returns true; otherwise they keep the zeros they began
		// with.
		if (uniformLight(values + 4))
		{
			// Brings the computed light to the precision of the half-float target, so it equals
			// what would be read back from there. The fog colour in values 0 to 3 is not rounded.
			for (int i = 4; i < 8; ++i) values[i] = HalfRounded(values[i]);
		}
		m_finalize.update(values, 32);
		shaders->setConstantBuffer(ShaderStage::Pixel, 0, m_finalize);
	}

	void CSceneD3D11::renderForward()
	{
		if (!m_forward.hasWork()) return;
		IKelvoShader* shaders = KelvoEngine::GetShader();
		IKelvoInputLayout* layouts = KelvoEngine::GetInputLayout();
		uint32_t calls = 0;
		if (m_device && shaders && layouts && m_camera.valid)
		{
			// Set once for the whole replay, as the list has no layout command.
			layouts->set(m_forwardLayout);
			m_viewProjection.update(&m_camera.viewProjection, 64);
			// Must be in the byte array before the replay, because the fog command uploads the
			// array and a position written later would miss it.
			const Double3& eye = m_camera.camera.pos;
			// The camera position reaches the GPU with the fog command every list begins with.
			PutFloats(m_forwardFogBytes.data(), 0, { float(eye.x), float(eye.y), float(eye.z), 0.0f });
			shaders->setConstantBuffer(ShaderStage::Vertex, 0, m_viewProjection);
			shaders->setConstantBuffer(ShaderStage::Vertex, 1, m_draw);
			shaders->setConstantBuffer(ShaderStage::Vertex, 2, m_forwardLight);
			shaders->setConstantBuffer(ShaderStage::Vertex, 3, m_instanceWorlds);
			shaders->setConstantBuffer(ShaderStage::Vertex, 4, m_instanceColours);
			shaders->setConstantBuffer(ShaderStage::Pixel, 0, m_forwardFog);
			// Blend states come from the list itself here, which begins with one, so none is set
			// beforehand as in renderGeometry.
			calls = replay(m_forward, true);
		}
		m_forward.reset();
		if (IKelvoProfiler* profiler = KelvoEngine::GetProfiler()) profiler->addStatistic(0, calls);
	}

	void CSceneD3D11::renderAntiAliasing()
	{
		IKelvoShader* shaders = KelvoEngine::GetShader();
		if (!shaders) return;
		// The shader is chosen even for mode None, which has a pass of its own; only the constants
		// below are left out then.
		shaders->setPixelShader(kAntiAliasingNames[m_antiAliasing]);
		if (m_antiAliasing == AntiAliasing::None || m_width <= 0 || m_height <= 0) return;
		// The size of one pixel in texture coordinates: 1280 by 720 gives 0.00078125 and about
		// 0.00139. The test above keeps a size of 0 out of the division.
		const float frame[4] = { 1.0f / float(m_width), 1.0f / float(m_height), 0.0f, 0.0f };
		m_antiAliasingFrame.update(frame, 16);
		shaders->setConstantBuffer(ShaderStage::Pixel, 0, m_antiAliasingFrame);
	}

	// [SECTION] frame key

	namespace
	{
		template <class T>
		void AppendAll(std::vector<uint8_t>& key, const std::vector<T>& values)
		{
			// The count goes in front of the bytes so that neighbouring lists cannot run together:
			// one element followed by two differs from two followed by one.
			AppendToFrameKey(key, uint64_t(values.size()));
			const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
			key.insert(key.end(), bytes, bytes + values.size() * sizeof(T));
		}

		void AppendColour(std::vector<uint8_t>& key, const ColorF& c)
		{
			for (const double v : { c.r, c.g, c.b, c.a }) AppendToFrameKey(key, v);
		}

		void AppendPoint(std::vector<uint8_t>& key, const Double3& p)
		{
			for (const double v : { p.x, p.y, p.z }) AppendToFrameKey(key, v);
		}

		void AppendFog(std::vector<uint8_t>& key, const FogParameters& fog)
		{
			AppendColour(key, fog.color);
			for (const double v : fog.parameters) AppendToFrameKey(key, v);
			AppendToFrameKey(key, fog.type);
		}

		// Written field by field instead of as raw memory, so padding inside the structure cannot
		// make equal lights give different keys.
		void AppendLight(std::vector<uint8_t>& key, const Light& light)
		{
			AppendColour(key, light.color);
			AppendPoint(key, light.attenuation);
			AppendPoint(key, light.direction);
			AppendPoint(key, light.position);
			AppendToFrameKey(key, light.type);
		}

		void AppendList(std::vector<uint8_t>& key, const SceneCommandList& list)
		{
			// Commands are six whole words, matrices and colours plain floats: their bytes are their values.
			static_assert(sizeof(SceneCommand) == 24 && sizeof(Float4x4) == 64 && sizeof(Float4) == 16);
			const IKelvoMesh* meshes = KelvoEngine::GetMesh();
			const IKelvoTexture* textures = KelvoEngine::GetTexture();
			AppendToFrameKey(key, uint64_t(list.commands().size()));
			for (const SceneCommand& c : list.commands())
			{
				// All five words are appended whatever the kind. Words a command does not use are
				// 0 from push, so equal commands give equal bytes.
				for (const uint32_t word : c.payload) AppendToFrameKey(key, word);
				AppendToFrameKey(key, uint32_t(c.kind));
				// What a mesh or texture ID stands for can change while the ID stays: its contents' stamp counts.
				if (c.kind == CommandKind::Mesh) AppendToFrameKey(key, meshes ? meshes->contentStamp(c.payload[0]) : uint64_t(0));
				if (c.kind == CommandKind::Texture)
				{
					const gpu::GpuTexture* t = textures ? textures->getGpuTexture(c.payload[1]) : nullptr;
					// A texture that cannot be found counts as stamp 0, so each Texture command
					// adds the same number of bytes.
					AppendToFrameKey(key, t ? t->contentStamp() : uint64_t(0));
				}
			}
			AppendAll(key, list.matrices());
			AppendAll(key, list.colours());
			AppendToFrameKey(key, uint64_t(list.fogRecords().size()));
			for (const FogParameters& fog : list.fogRecords()) AppendFog(key, fog);
			AppendToFrameKey(key, uint64_t(list.lightRecords().size()));
			for (const Light& light : list.lightRecords()) AppendLight(key, light);
		}
	}

	// Gathers what the passes read: both lists, the camera, lights, ambient colour, fog,
	// anti-aliasing mode and size. A new value that affects the picture has to be appended here
	// too, or two different frames could give the same key.
	void CSceneD3D11::appendFrameKey(std::vector<uint8_t>& key) const
	{
		AppendList(key, m_deferred);
		AppendList(key, m_forward);
		AppendPoint(key, m_camera.camera.pos);
		AppendToFrameKey(key, m_camera.camera.fov);
		AppendToFrameKey(key, m_camera.width);
		AppendToFrameKey(key, m_camera.height);
		AppendToFrameKey(key, m_camera.view);
		AppendToFrameKey(key, m_camera.viewProjection);
		AppendToFrameKey(key, uint8_t(m_camera.valid));
		for (const Light& light : m_lights) AppendLight(key, light);
		AppendColour(key, m_ambient);
		AppendFog(key, m_fog);
		AppendToFrameKey(key, m_antiAliasing);
		AppendToFrameKey(key, m_width);
		AppendToFrameKey(key, m_height);
	}

	// Drops a recorded frame without touching the GPU or the statistics. reset keeps the states in
	// effect, so recording goes on as it would after a rendered frame.
	void CSceneD3D11::discardFrame()
	{
		// As the passes leave the lists: each one that drew is begun anew.
		if (m_deferred.hasWork()) m_deferred.reset();
		if (m_forward.hasWork()) m_forward.reset();
	}

	ServicePtr<IKelvoScene> KelvoEngine::CreateScene()
	{
		return MakeService<CSceneD3D11>{};
	}
}
