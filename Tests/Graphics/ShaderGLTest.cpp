// The shader and input-layout services and the engine's shader programs on llvmpipe: every listed file compiles
// and every pair a renderer binds validates as a pipeline; inputs and uniform blocks match what the renderers
// fill; the list files' rules and the creation failures with their lines; binding by name; constant buffers;
// input layouts; and small render fixtures read back for the 2D colours, the background's round trip, the
// deferred finalize, the fog kinds and the anti-aliasing presets.
#include <gtest/gtest.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "Base/BinaryReader.hpp"
#include "Base/MemoryReader.hpp"
#include "Common/TempDir.hpp"
#include "GLFixture.hpp"
#include "Graphics/GL/ConstantBuffer.hpp"
#include "Graphics/InputLayoutD3D11.hpp"
#include "Graphics/ShaderD3D11.hpp"

using namespace kvo;
using gpu::PixelFormat;
using gpu::Stage;

namespace
{
	// The run folder's shaders, copied once per process: files are opened with an exclusive lock, so suites running
	// in parallel must not read the same files.
	const String& RunShaders()
	{
		// The directory object is declared before the folder string and is static, so the copy
		// exists until the process ends. The path keeps a trailing slash because file names are
		// appended to it directly.
		static test::TempDir s_dir;
		static const String s_folder = [] {
			std::filesystem::copy(KELVO_TEST_SHADER_DIR, s_dir.file("gl"), std::filesystem::copy_options::recursive);
			return FromUTF8(s_dir.file("gl/"));
		}();
		return s_folder;
	}

	// Empty parts are dropped: "a,,b" gives a and b, and the newline at the end of a list file
	// does not produce an empty name.
	std::vector<std::string> Split(const std::string& text, char separator)
	{
		std::vector<std::string> parts;
		std::stringstream in(text);
		for (std::string part; std::getline(in, part, separator);)
		{
			if (!part.empty()) parts.push_back(part);
		}
		return parts;
	}

	std::vector<std::string> ListNames(const char* file)
	{
		std::ifstream in(ToUTF8(RunShaders()) + file);
		std::stringstream text;
		text << in.rdbuf();
		return Split(text.str(), '\n');
	}

	// The piecewise sRGB curve, with a linear part near black. It is close to a 2.2 power but not
	// equal, so the tests use whichever of the two the shader under test applies.
	double DecodeSrgb(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
	double EncodeSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

	GLuint BoundPipeline()
	{
		GLint pipeline = 0;
		glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
		return static_cast<GLuint>(pipeline);
	}

	// The program attached to one stage of the pipeline bound at the moment, or 0 when that stage
	// is empty. Reading it from GL shows what was really bound, independent of the service's own
	// records.
	GLint PipelineStage(GLenum which)
	{
		GLint program = 0;
		glGetProgramPipelineiv(BoundPipeline(), which, &program);
		return program;
	}

	// The shader and layout services are shared by the tests of this suite, since loading the
	// whole shader list again for each test would be slow. The tests must therefore leave no stale
	// bindings behind.
	class EngineShaderTest : public test::GLTest
	{
	protected:
		// Runs after the suite's last test and so before the global teardown destroys the context
		// the services need. The layout service goes first because it holds a pointer to the
		// shader service.
		static void TearDownTestSuite()
		{
			s_layouts.reset();
			s_shaders.reset();
		}

		void SetUp() override
		{
			GLTest::SetUp();
			// Created on the first SetUp and not in a suite-wide one, because the device comes
			// into being in GLTest::SetUp.
			if (!s_shaders)
			{
				s_shaders = std::make_unique<CShaderD3D11>(RunShaders(), true);
				const bool started = s_shaders->init(&Device());
				// The captured log is added to the failure text, as it names the shader that did
				// not load.
				std::string lines;
				for (const auto& line : m_log.lines()) lines += ToUTF8(line.text) + "\n";
				ASSERT_TRUE(started) << lines;
				s_layouts = std::make_unique<CInputLayoutD3D11>(s_shaders.get());
				ASSERT_TRUE(s_layouts->init(&Device()));
			}
			// The device forgot its mirror: the service's memory of what is bound must go too.
			s_shaders->invalidate();
		}

		static CShaderD3D11& Shaders() { return *s_shaders; }

		// Goes from name to record to ID to GL stage. An unlisted name leads to the record with ID
		// 0, so the caller has to check the stage for null before using it.
		static const gpu::GpuShaderStage* Vs(const char* name)
		{
			return s_shaders->getVertexShaderStage(s_shaders->getVertexShader(FromUTF8(name))->id());
		}
		static const gpu::GpuShaderStage* Ps(const char* name)
		{
			return s_shaders->getPixelShaderStage(s_shaders->getPixelShader(FromUTF8(name))->id());
		}

		// A full-screen pass as the graphics service draws one, into `target`.
		static void FullScreen(const gpu::GpuTarget& target, const char* pixelShader, bool linear0 = false)
		{
			// Sets the target, viewport and fixed state itself, but leaves textures and constant
			// buffers to the caller, who must bind them first. Blending is off, so a pixel keeps
			// its old value just where the shader discards it.
			gpu::GpuDevice& d = Device();
			d.setTarget(&target);
			d.setViewport(0, 0, target.size().width, target.size().height);
			d.setBlendState(gpu::Preset::Blend[1]);
			d.setRasterizerState(gpu::Preset::Raster[2]);
			d.setDepthStencilState(gpu::Preset::DepthStencil[0]);
			// Sampler 7 clamps with linear filtering and 6 clamps with nearest. The anti-aliasing
			// shaders ask for the linear one on slot 0, while slot 1 stays on nearest.
			d.setSampler(Stage::Pixel, 0, gpu::Preset::Sampler[linear0 ? 7 : 6]);
			d.setSampler(Stage::Pixel, 1, gpu::Preset::Sampler[6]);
			s_shaders->setVertexShader(u"FullScreenTriangle");
			s_shaders->setPixelShader(FromUTF8(pixelShader));
			d.drawFullScreenTriangle();
		}

		static std::unique_ptr<gpu::GpuTarget> Target(PixelFormat format, int32_t w, int32_t h)
		{
			return gpu::GpuTarget::Create({ Texture(format, w, h) }, nullptr);
		}

		static inline std::unique_ptr<CShaderD3D11> s_shaders;
		static inline std::unique_ptr<CInputLayoutD3D11> s_layouts;
	};

	// [SECTION] the programs

	TEST_F(EngineShaderTest, EveryListedShaderCompilesAndEveryPairARendererBindsValidates)
	{
		const auto vs = ListNames("VS.KELVO");
		const auto ps = ListNames("PS.KELVO");
		// The counts are fixed here, so adding or removing a shader means changing these numbers
		// along with the list files.
		EXPECT_EQ(vs.size(), 24u);
		EXPECT_EQ(ps.size(), 36u);
		for (const auto& name : vs) EXPECT_TRUE(Vs(name.c_str())) << name;
		for (const auto& name : ps) EXPECT_TRUE(Ps(name.c_str())) << name;

		// The build passes the pairs as one string of the form "vertex:pixel,vertex:pixel". The
		// lower bound below catches a list that was cut short or came out empty.
		const auto pairs = Split(KELVO_TEST_SHADER_PAIRS, ',');
		EXPECT_GE(pairs.size(), 90u);
		for (const auto& pair : pairs)
		{
			const auto names = Split(pair, ':');
			ASSERT_EQ(names.size(), 2u);
			Shaders().setVertexShader(FromUTF8(names[0]));
			Shaders().setPixelShader(FromUTF8(names[1]));
			// Validation looks at the pipeline bound right now, so the two binds above have to
			// come first.
			glValidateProgramPipeline(BoundPipeline());
			GLint valid = 0;
			glGetProgramPipelineiv(BoundPipeline(), GL_VALIDATE_STATUS, &valid);
			EXPECT_EQ(valid, 1) << pair;
			// GL does not compare separable stages: every pixel input must be a vertex output of its type.
			for (const auto& in : Ps(names[1].c_str())->inputs())
			{
				// The check runs one way: a vertex output that no pixel input reads is allowed.
				const auto& outs = Vs(names[0].c_str())->outputs();
				EXPECT_TRUE(std::any_of(outs.begin(), outs.end(), [&](const auto& o) { return o.location == in.location && o.type == in.type; }))
					<< pair << ": " << in.name;
			}
		}
	}

	TEST_F(EngineShaderTest, InputsAndUniformBlocksAreThoseTheRenderersFill)
	{
		// Binding is the GL number, not the service's slot: vertex slots start at 0, whereas pixel
		// slot 0 is binding 14.
		struct Block { const char* shader; bool vertex; int32_t binding; int32_t size; };
		const Block blocks[] = {
			{ "Sprite", true, 0, 48 },
			{ "MeshDeferred", true, 0, 64 },
			{ "MeshDeferred", true, 1, 80 },
			{ "TexturedMeshDeferredInstancing", true, 3, 65536 },
			{ "TexturedMeshDeferredInstancing", true, 4, 16384 },
			{ "MeshForward_PointLight", true, 2, 96 },
			{ "MeshForwardInstancing_DirectionalLight", true, 3, 65536 },
			{ "LightAccumulation", true, 0, 80 },
			{ "LightAccumulation_HeightFog", false, 14, 6224 },
			{ "DeferredFinalize", false, 14, 32 },
			{ "DeferredFinalize_UniformLight", false, 14, 32 },
			{ "FXAA_Q39", false, 14, 16 },
			{ "TexturedMeshForward_LinearFog", false, 14, 48 },
		};
		for (const auto& b : blocks)
		{
			const auto* stage = b.vertex ? Vs(b.shader) : Ps(b.shader);
			ASSERT_TRUE(stage) << b.shader;
			const auto& list = stage->uniformBlocks();
			// Blocks are looked up by binding because a shader may report them in any order. A
			// size that differs from the row means the renderer's CPU structure no longer matches
			// the shader.
			const auto it = std::find_if(list.begin(), list.end(), [&](const auto& u) { return u.binding == b.binding; });
			ASSERT_NE(it, list.end()) << b.shader << " binding " << b.binding;
			EXPECT_EQ(it->size, b.size) << b.shader << " binding " << b.binding;
		}
		struct Inputs { const char* shader; std::vector<int32_t> locations; };
		const Inputs inputs[] = {
			{ "Sprite", { 0, 1, 2 } },
			{ "MeshDeferred", { 0, 3 } },
			{ "TexturedMeshForwardInstancing_PointLight", { 0, 1, 3 } },
			{ "FullScreenTriangle", {} },
			{ "LightAccumulation", {} },
		};
		for (const auto& row : inputs)
		{
			std::vector<int32_t> found;
			for (const auto& v : Vs(row.shader)->inputs()) found.push_back(v.location);
			// Reflection gives no fixed order, so the locations are sorted before the comparison.
			std::sort(found.begin(), found.end());
			EXPECT_EQ(found, row.locations) << row.shader;
		}
	}
}

namespace
{
	// [SECTION] the list files and creation

	const char* const kGoodVs = "#version 450 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
	const char* const kGoodPs = "#version 450 core\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";

	// A temporary shader folder with a variable vertex list and a pixel list that is the same in
	// each case: one valid shader, P. A failure of init() can therefore be traced to the vertex
	// side.
	struct ShaderFolder
	{
		ShaderFolder(const std::string& vsList, const std::vector<std::pair<std::string, std::string>>& files, bool writeVsList = true)
		{
			// Lets a case leave the list file out altogether, which is different from writing an
			// empty one.
			if (writeVsList) std::ofstream(dir.file("VS.KELVO"), std::ios::binary) << vsList;
			std::ofstream(dir.file("PS.KELVO"), std::ios::binary) << "P\n";
			std::ofstream(dir.file("P.ps"), std::ios::binary) << kGoodPs;
			for (const auto& [name, text] : files) std::ofstream(dir.file(name), std::ios::binary) << text;
		}
		String folder() const { return FromUTF8(dir.path() + "/"); }
		test::TempDir dir;
	};

	TEST_F(EngineShaderTest, ListFilesKeepTheFirstLineOfANameAndLeaveMissingFilesOnTheNullShader)
	{
		std::string tenThousand;
		// Gives 5,000 lines with the name and 5,000 blank ones; the result must still be a single
		// shader.
		for (int i = 0; i < 5000; ++i) tenThousand += "A\r\n\r\n";
		struct Row
		{
			const char* name;
			std::string list;
			std::vector<std::pair<std::string, std::string>> files;
			bool listExists;
			bool initResult;
			std::vector<std::pair<std::string, bool>> names;   // name, listed with a shader
			const char16_t* line;                                // a line the log must hold, or null
			// IDs start at 1 and entries that fail to load take none. For "Gone, A" the missing
			// file is skipped, A gets 1 and the next creation gets 2.
			uint32_t nextId;                                     // the ID the next creation gets (0: not checked)
		};
		const Row rows[] = {
			{ "byte-order mark, CRLF, blank lines and blanks around names", "\xEF\xBB\xBF" "A\r\n\r\n  B \r\n\t\r\n",
				{ { "A.vs", kGoodVs }, { "B.vs", kGoodVs } }, true, true, { { "A", true }, { "B", true }, { " B ", false } }, nullptr, 3 },
			{ "a name listed twice is read once", "A\nA\nA\n", { { "A.vs", kGoodVs } }, true, true, { { "A", true } }, nullptr, 2 },
			{ "10,000 lines", tenThousand, { { "A.vs", kGoodVs } }, true, true, { { "A", true } }, nullptr, 2 },
			{ "a listed file that is missing", "Gone\nA\n", { { "A.vs", kGoodVs } }, true, true, { { "Gone", false }, { "A", true } },
				u"空の reader から VertexShader を作成することはできません。", 2 },
			{ "a listed file that is empty", "E\n", { { "E.vs", "" } }, true, true, { { "E", false } },
				u"空の reader から VertexShader を作成することはできません。", 1 },
			{ "a name not listed", "A\n", { { "A.vs", kGoodVs }, { "Other.vs", kGoodVs } }, true, true, { { "Other", false } }, nullptr, 0 },
			{ "no vertex list file", "", {}, false, false, {}, nullptr, 0 },
		};
		for (const auto& row : rows)
		{
			SCOPED_TRACE(row.name);
			// Declared before the service, so the folder is deleted after the service that reads
			// from it is gone.
			ShaderFolder folder(row.list, row.files, row.listExists);
			m_log.clear();
			CShaderD3D11 shaders(folder.folder(), false);
			EXPECT_EQ(shaders.init(&Device()), row.initResult);
			for (const auto& [name, listed] : row.names)
			{
				// ID 0 belongs to the null shader, which is what a lookup returns for names that
				// are unknown or have no usable file.
				EXPECT_EQ(shaders.getVertexShader(FromUTF8(name))->id() != 0, listed) << name;
			}
			if (row.line)
			{
				EXPECT_TRUE(m_log.contains(LogLevel::Fail, row.line));
			}
			if (row.nextId)
			{
				// The file's content does not matter as long as it is not empty: the check is on
				// the ID handed out, not on a compiled program.
				BinaryReader file(folder.dir.filePath("P.ps"));
				EXPECT_EQ(shaders.createVertexShader(file, false), row.nextId);
			}
		}
	}

	TEST_F(EngineShaderTest, AShaderThatDoesNotCompileIsReportedOnceWhenItIsCreated)
	{
		const String line = u"頂点シェーダの作成に失敗しました。";
		// With preloading the message comes from init(); without it, from the first bind. The log
		// is cleared after init() so the two moments can be told apart.
		for (const bool preload : { false, true })
		{
			SCOPED_TRACE(preload ? "preload" : "at first bind");
			ShaderFolder folder("Bad\nWorse\nA\n", { { "Bad.vs", "#version 450 core\nvoid main() { nonsense; }\n" },
				{ "Worse.vs", "not GLSL at all" }, { "A.vs", kGoodVs } });
			m_log.clear();
			CShaderD3D11 shaders(folder.folder(), preload);
			ASSERT_TRUE(shaders.init(&Device()));
			EXPECT_EQ(m_log.contains(LogLevel::Fail, line), preload);
			m_log.clear();
			// A working shader is bound first, so an empty stage afterwards shows that the broken
			// one replaced it and did not just leave the stage untouched.
			shaders.setVertexShader(u"A");
			EXPECT_NE(PipelineStage(GL_VERTEX_SHADER), 0);
			shaders.setVertexShader(u"Bad");
			EXPECT_EQ(PipelineStage(GL_VERTEX_SHADER), 0) << "a broken shader binds as no shader";
			shaders.setVertexShader(u"Worse");
			// Bad is bound a second time with Worse in between, so the bind is not skipped as a
			// repeat. Without preloading that gives two messages, one for each broken shader, and
			// none for the second attempt at Bad.
			shaders.setVertexShader(u"Bad");
			size_t count = 0;
			for (const auto& l : m_log.lines()) count += l.text == line;
			EXPECT_EQ(count, preload ? 0u : 2u) << "each object is attempted once (the log's once-only channel keeps the first)";
			EXPECT_NE(shaders.getVertexShader(u"Bad")->id(), 0u) << "the record stays; only its object is missing";
		}
	}

	TEST_F(EngineShaderTest, ReaderCreationRefusesEmptyReaders)
	{
		// Both readers are default-constructed and have nothing to read. ID 0 is the refusal, with
		// a separate message for vertex and pixel shaders.
		BinaryReader closed;
		MemoryReader empty;
		EXPECT_EQ(Shaders().createVertexShader(closed, true), 0u);
		EXPECT_EQ(Shaders().createPixelShader(empty, false), 0u);
		EXPECT_TRUE(m_log.contains(LogLevel::Fail, u"空の reader から VertexShader を作成することはできません。"));
		EXPECT_TRUE(m_log.contains(LogLevel::Fail, u"空の reader から PixelShader を作成することはできません。"));
	}

	// [SECTION] binding

	TEST_F(EngineShaderTest, BindingTheBoundNameAgainReachesNoGLAndAnUnlistedNameBindsNothing)
	{
		Shaders().setVertexShader(u"Sprite");
		const GLint sprite = PipelineStage(GL_VERTEX_SHADER);
		ASSERT_NE(sprite, 0);
		// Changed behind the service's back: a second bind of the same name must not touch GL.
		glUseProgramStages(BoundPipeline(), GL_VERTEX_SHADER_BIT, 0);
		Shaders().setVertexShader(u"Sprite");
		// Still empty after the second bind: the service compared names and left GL alone. The
		// bind of another name below shows that it does act when the name changes.
		EXPECT_EQ(PipelineStage(GL_VERTEX_SHADER), 0);
		Shaders().setVertexShader(u"Shape");
		EXPECT_NE(PipelineStage(GL_VERTEX_SHADER), 0);

		Shaders().setPixelShader(u"NoSuchShader");
		// A listed shader goes between the two unlisted binds, so the stage is filled and the last
		// call has something to clear. It also makes the unlisted name a real change the second
		// time, yet its message must appear once.
		Shaders().setPixelShader(u"Sprite");
		Shaders().setPixelShader(u"NoSuchShader");
		EXPECT_EQ(PipelineStage(GL_FRAGMENT_SHADER), 0);
		EXPECT_EQ(Shaders().getPixelShader(u"NoSuchShader")->id(), 0u);
		size_t count = 0;
		for (const auto& l : m_log.lines()) count += l.text == u"PixelShader \"NoSuchShader\" はシェーダリストにありません。";
		EXPECT_EQ(count, 1u);
		// The raw GL call left both the service's and the device's records out of step with the
		// pipeline, so both are dropped.
		Shaders().invalidate();
		Device().invalidate();
	}

	// [SECTION] constant buffers

	TEST_F(EngineShaderTest, ConstantBuffersHoldAtMost65536BytesAndTakeOnlyWholeUpdates)
	{
		// The size to set and whether that succeeds, then the byte count to update and whether
		// that succeeds.
		struct Row { uint32_t size; bool sized; uint32_t update; bool updated; };
		// Size 0 is accepted but cannot be updated. 65,537 is refused, so the update after it has
		// no buffer to go to. The 48-byte rows show that both a shorter and a longer update are
		// refused as a whole, not cut to fit.
		const Row rows[] = {
			{ 0, true, 0, false },
			{ 65537, false, 65537, false },
			{ 65536, true, 65536, true },
			{ 48, true, 32, false },
			{ 48, true, 64, false },
			{ 48, true, 48, true },
		};
		// As long as the largest update tried, so the oversized row still hands over valid memory.
		std::vector<uint8_t> bytes(65537);
		for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
		for (const auto& row : rows)
		{
			SCOPED_TRACE(row.size);
			ConstantBufferBase cb;
			EXPECT_EQ(cb.setSize(row.size), row.sized);
			EXPECT_EQ(cb.update(bytes.data(), row.update), row.updated);
			// Refused rows have no contents to compare, so they end here.
			if (!row.updated) continue;
			std::vector<uint8_t> back(row.update);
			glGetNamedBufferSubData(cb.buffer()->name(), 0, row.update, back.data());
			EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin()));
			// In the 48-byte row the new size of 64 would be valid by itself, so the refusal comes
			// from the buffer that already exists, which the copy knows about too.
			ConstantBufferBase copy = cb;
			EXPECT_FALSE(copy.setSize(row.size + 16)) << "a created buffer keeps its size";
		}
	}

	// [SECTION] input layouts

	TEST_F(EngineShaderTest, InputLayoutsAreRefusedWithTheirLinesAndBuiltWithTheirFormats)
	{
		// MeshDeferred reads locations 0 and 3, position and normal; texture coordinates are not
		// among its inputs. That decides which of the element lists below is incomplete.
		const uint32_t meshVs = Shaders().getVertexShader(u"MeshDeferred")->id();
		const uint32_t instancedVs = Shaders().getVertexShader(u"TexturedMeshForward_NoLight")->id();
		// Appending places an element right after the one before it: position at 0, normal at 12,
		// texture coordinates at 24, for a stride of 32 bytes.
		const std::vector<InputElementDesc> mesh = {
			{ "POSITION", 0, InputFormat::R32G32B32_FLOAT, 0, 0, 0, 0 },
			{ "NORMAL", 0, InputFormat::R32G32B32_FLOAT, 0, kAppendAlignedElement, 0, 0 },
			{ "TEXCOORD", 0, InputFormat::R32G32_FLOAT, 0, kAppendAlignedElement, 0, 0 },
		};
		struct Row
		{
			const char* name;
			std::vector<InputElementDesc> elements;
			uint32_t vs;
			const char16_t* line;
		};
		// The third row leaves out the normal, which the shader reads. The last two rows do supply
		// position, and fail on a semantic or a format that the service's tables do not know.
		const Row rows[] = {
			{ "an empty element list", {}, meshVs, u"空の InputElementDesc から InputLayout を作成することはできません。" },
			{ "the null vertex shader", mesh, 0, u"空の VertexShader から InputLayout を作成することはできません。" },
			{ "an active input without an element", { mesh[0], mesh[2] }, meshVs, u"InputLayout の作成に失敗しました。" },
			{ "a semantic outside the table", { mesh[0], mesh[1], { "BLENDWEIGHT", 0, InputFormat::R32_FLOAT, 0, 32, 0, 0 } }, meshVs,
				u"InputLayout の作成に失敗しました。" },
			{ "a format outside the table", { mesh[0], { "NORMAL", 0, 87, 0, 12, 0, 0 } }, meshVs, u"InputLayout の作成に失敗しました。" },
		};
		for (const auto& row : rows)
		{
			SCOPED_TRACE(row.name);
			// Cleared for each row, since the last three expect the same message and an earlier
			// one would satisfy the check.
			m_log.clear();
			EXPECT_EQ(s_layouts->create(row.elements, row.vs), 0u);
			EXPECT_TRUE(m_log.contains(LogLevel::Fail, row.line));
		}

		// The MeshVertex layout with append-aligned offsets, and colours per instance from slot 1.
		std::vector<InputElementDesc> instanced = mesh;
		// Taken from vertex buffer slot 1 at offset 0, advancing once per instance and not once
		// per vertex.
		instanced.push_back({ "COLOR", 0, InputFormat::R8G8B8A8_UNORM, 1, 0, 1, 1 });
		const uint32_t id = s_layouts->create(instanced, instancedVs);
		ASSERT_NE(id, 0u);
		s_layouts->set(id);
		GLint vao = 0;
		glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
		// Starts at -1, so a query that GL rejects leaves a value none of the checks accept. The
		// locations are 0 position, 1 texture coordinates, 2 colour and 3 normal.
		auto attrib = [&](GLuint index, GLenum what) { GLint v = -1; glGetVertexArrayIndexediv(vao, index, what, &v); return v; };
		EXPECT_EQ(attrib(0, GL_VERTEX_ATTRIB_RELATIVE_OFFSET), 0);
		EXPECT_EQ(attrib(3, GL_VERTEX_ATTRIB_RELATIVE_OFFSET), 12);
		EXPECT_EQ(attrib(1, GL_VERTEX_ATTRIB_RELATIVE_OFFSET), 24);
		EXPECT_EQ(attrib(1, GL_VERTEX_ATTRIB_ARRAY_SIZE), 2);
		EXPECT_EQ(attrib(2, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_UNSIGNED_BYTE);
		EXPECT_EQ(attrib(2, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_TRUE);
		EXPECT_EQ(attrib(2, GL_VERTEX_ATTRIB_BINDING), 1);
		// For the divisor the index names a buffer binding, not an attribute. Binding 1 holds the
		// per-instance colours and steps per instance; binding 0 holds the mesh and steps per
		// vertex.
		EXPECT_EQ(attrib(1, GL_VERTEX_BINDING_DIVISOR), 1);
		EXPECT_EQ(attrib(0, GL_VERTEX_BINDING_DIVISOR), 0);

		// setNone binds the empty layout; the null layout is the sprite vertex.
		s_layouts->setNone();
		GLint none = 0;
		glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &none);
		EXPECT_NE(none, vao);
		// The empty layout is a real vertex array: a core profile refuses to draw with array 0,
		// even when the shader reads no attributes.
		EXPECT_NE(none, 0);
		s_layouts->set(0);
		GLint sprite = 0;
		glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &sprite);
		GLint colourOffset = -1;
		glGetVertexArrayIndexediv(sprite, 2, GL_VERTEX_ATTRIB_RELATIVE_OFFSET, &colourOffset);
		// Position and texture coordinates take four floats, so the colour starts at byte 16.
		EXPECT_EQ(colourOffset, 16);
		// The layout is no longer bound at this point, because layout 0 was set above.
		s_layouts->release(id);
		s_layouts->setNone();
	}
}

namespace
{
	// [SECTION] render fixtures

	struct SpriteVertex
	{
		float x, y, u, v;
		uint8_t rgba[4];
	};
	// The size is also the stride given to the device, and the colour offset of 16 depends on
	// there being no padding.
	static_assert(sizeof(SpriteVertex) == 20);

	// One quad over the whole w x h target through a 2D pair, opaque, sampling `texture` on slot 0.
	Image Draw2D(CShaderD3D11& shaders, CInputLayoutD3D11& layouts, const char* name, const char* pixel,
		const uint8_t colour[4], const gpu::GpuTexture* texture)
	{
		constexpr int32_t w = 8, h = 8;
		gpu::GpuDevice& d = test::GLTest::Device();
		auto target = gpu::GpuTarget::Create({ test::GLTest::Texture(PixelFormat::RGBA8, w, h) }, nullptr);
		// Positions are in pixels with y pointing down; the constant rows below turn them into
		// clip space. Corner (8, 8) becomes x = 8 * 2 / 8 - 1 = 1 and y = 1 - 8 * 2 / 8 = -1, the
		// bottom right.
		SpriteVertex quad[4] = {
			{ 0, 0, 0, 0, {} }, { w, 0, 1, 0, {} }, { 0, h, 0, 1, {} }, { w, h, 1, 1, {} },
		};
		for (auto& v : quad) std::copy(colour, colour + 4, v.rgba);
		const uint16_t indices[6] = { 0, 1, 2, 2, 1, 3 };
		auto vb = gpu::GpuBuffer::Create(gpu::BufferKind::Vertex, sizeof(quad), quad);
		auto ib = gpu::GpuBuffer::Create(gpu::BufferKind::Index, sizeof(indices), indices);
		// x' = x * 2 / W - 1, y' = 1 - y * 2 / H; bytes 32-47 carry parameters the shaders ignore.
		const float rows[12] = { 2.0f / w, 0, -1, 0, 0, -2.0f / h, 1, 0, 9, 9, 9, 9 };
		ConstantBufferBase cb(48);
		cb.update(rows, 48);
		d.setTarget(target.get());
		d.setViewport(0, 0, w, h);
		d.setBlendState(gpu::Preset::Blend[1]);
		d.setRasterizerState(gpu::Preset::Raster[2]);
		d.setDepthStencilState(gpu::Preset::DepthStencil[0]);
		d.setSampler(Stage::Pixel, 0, gpu::Preset::Sampler[6]);
		d.setTexture(Stage::Pixel, 0, texture);
		shaders.setVertexShader(FromUTF8(name));
		shaders.setPixelShader(FromUTF8(pixel));
		shaders.setConstantBuffer(ShaderStage::Vertex, 0, cb);
		// ID 0 selects the built-in sprite layout, whose 20-byte vertex is the structure above.
		layouts.set(0);
		d.setVertexBuffer(0, vb.get(), sizeof(SpriteVertex));
		d.setIndexBuffer(ib.get(), false);
		d.drawIndexed(6, 0, 0);
		// Read back here, while the target and the buffers, which are local to this function,
		// still exist.
		Image image = target->readPixels(0);
		// The texture belongs to the caller, so the slot is cleared and the shared device is not
		// left pointing at it.
		d.setTexture(Stage::Pixel, 0, nullptr);
		return image;
	}

	void ExpectNear(const Color& c, int r, int g, int b, int a, int tolerance, const std::string& what)
	{
		EXPECT_NEAR(c.r, r, tolerance) << what;
		EXPECT_NEAR(c.g, g, tolerance) << what;
		EXPECT_NEAR(c.b, b, tolerance) << what;
		EXPECT_NEAR(c.a, a, tolerance) << what;
	}

	TEST_F(EngineShaderTest, TwoDimensionalShadersFollowTheColourRules)
	{
		const uint8_t texel[4] = { 100, 200, 50, 128 };
		const uint8_t glyph = 128;
		auto rgba = Texture(PixelFormat::RGBA8, 1, 1, 1, texel);
		auto a8 = Texture(PixelFormat::A8, 1, 1, 1, &glyph);
		struct Row { const char* vs; const char* ps; uint8_t colour[4]; const gpu::GpuTexture* texture; int r, g, b, a; };
		// Sprite multiplies texel and vertex colour: green is 200 * 128 / 255 = 100. Font takes
		// the colour from the vertex and uses the texture for coverage, so its alpha is 200 * 128
		// / 255 = 100. Shapes pass the vertex colour through.
		const Row rows[] = {
			{ "Shape", "Shape", { 200, 100, 50, 255 }, nullptr, 200, 100, 50, 255 },
			{ "ShapeStencil", "ShapeStencil", { 10, 20, 30, 40 }, nullptr, 10, 20, 30, 40 },
			{ "Sprite", "Sprite", { 255, 128, 255, 255 }, rgba.get(), 100, 100, 50, 128 },
			{ "SpriteStencil", "SpriteStencil", { 255, 255, 255, 255 }, rgba.get(), 100, 200, 50, 128 },
			{ "Sprite", "Font", { 10, 20, 30, 200 }, a8.get(), 10, 20, 30, 100 },
		};
		for (const auto& row : rows)
		{
			const Image image = Draw2D(Shaders(), *s_layouts, row.vs, row.ps, row.colour, row.texture);
			ExpectNear(image.row(4)[4], row.r, row.g, row.b, row.a, 1, row.ps);
		}
	}

	TEST_F(EngineShaderTest, TheBackgroundComesBackExactlyThroughTheSceneTargetAndEveryAntiAliasingShader)
	{
		auto scene = Target(PixelFormat::RGBA8_SRGB, 4, 4);
		const float background[4] = { std::pow(11 / 255.0f, 2.2f), std::pow(22 / 255.0f, 2.2f), std::pow(33 / 255.0f, 2.2f), 1.0f };
		Device().clearColour(*scene, 0, background);
		ExpectNear(scene->readPixels(0).row(0)[0], 3, 14, 27, 255, 0, "the pre-raised clear as stored");
		// One texel of the 4 x 4 scene, as 1 / width and 1 / height. The block holds 16 bytes, so
		// two unused floats fill it up.
		const float rcp[4] = { 0.25f, 0.25f, 0, 0 };
		ConstantBufferBase cb(16);
		cb.update(rcp, 16);
		for (const char* fxaa : { "FXAA_None", "FXAA_Q20", "FXAA_Q25", "FXAA_Q39" })
		{
			auto main = Target(PixelFormat::RGBA8, 4, 4);
			// Bound through the raw view, so the shader receives the stored bytes and converts
			// them itself. For red, decoding 3 and taking the 2.2 root gives 10.6, which is stored
			// as 11, the value before it was raised.
			Device().setTexture(Stage::Pixel, 0, scene->colour(0).get(), true);
			Shaders().setConstantBuffer(ShaderStage::Pixel, 0, cb);
			FullScreen(*main, fxaa, true);
			const Image image = main->readPixels(0);
			// The tolerance is 0 and the whole target is checked: a flat area must pass through
			// the anti-aliasing filters unchanged.
			for (uint32_t i = 0; i < 16; ++i) ExpectNear(image.data()[i], 11, 22, 33, 255, 0, fxaa);
		}
		Device().setTexture(Stage::Pixel, 0, nullptr);
	}

	TEST_F(EngineShaderTest, DeferredFinalizeLightsAlbedoFogsByTheLightsAlphaAndKeepsTheBackgroundWhereNothingWasDrawn)
	{
		// Albedo as an sRGB target stores it (encoded bytes); light as linear floats with fog visibility in alpha,
		// read from the light input or, by the uniform variant, the light of pixel 0 from the constants.
		const uint8_t albedoBytes[3 * 4] = { 188, 128, 255, 255, /**/ 90, 90, 90, 0, /**/ 188, 128, 255, 255 };
		// Pixel 0 is fully visible and pixel 2 has visibility 0.25. Pixel 1 has albedo alpha 0, so
		// its light must have no effect.
		const float lightFloats[3 * 4] = { 0.8f, 0.6f, 0.4f, 1.0f, /**/ 1, 1, 1, 1, /**/ 1.0f, 1.0f, 1.0f, 0.25f };
		auto albedo = Texture(PixelFormat::RGBA8_SRGB, 3, 1, 1, albedoBytes);
		auto light = Texture(PixelFormat::RGBA32F, 3, 1, 1, lightFloats);
		auto scene = Target(PixelFormat::RGBA8_SRGB, 3, 1);
		const float background[4] = { std::pow(11 / 255.0f, 2.2f), std::pow(22 / 255.0f, 2.2f), std::pow(33 / 255.0f, 2.2f), 1.0f };
		Device().clearColour(*scene, 0, background);
		// The fog colour comes first, then the light of the uniform variant, which repeats pixel
		// 0's values so both variants share one calculation.
		const float constants[8] = { 0.2f, 0.4f, 0.6f, 1.0f, /* uniform light */ 0.8f, 0.6f, 0.4f, 1.0f };
		const float* fog = constants;
		ConstantBufferBase cb(32);
		cb.update(constants, 32);
		Shaders().setConstantBuffer(ShaderStage::Pixel, 0, cb);
		// The raw view delivers encoded bytes, so the decoding happens in the shader. Binding the
		// normal view here would decode the albedo twice.
		Device().setTexture(Stage::Pixel, 0, albedo.get(), true);
		Device().setTexture(Stage::Pixel, 1, light.get());
		for (const bool uniform : { false, true })
		{
			// Cleared for each variant, because pixel 1 must show this clear and not what the
			// variant before left there.
			Device().clearColour(*scene, 0, background);
			FullScreen(*scene, uniform ? "DeferredFinalize_UniformLight" : "DeferredFinalize");
			const Image image = scene->readPixels(0);
			for (int px : { 0, 2 })
			{
				// The uniform variant gives both pixels the first light, so pixel 2 has full
				// visibility there and no fog.
				const float* l = uniform ? lightFloats : lightFloats + px * 4;
				int expected[3];
				for (int c = 0; c < 3; ++c)
				{
					// Pixel 2, red, with the light texture: byte 188 decodes to 0.503, and 0.503 *
					// 0.25 + 0.2 * 0.75 = 0.276, which encodes to 143.
					const double lit = DecodeSrgb(albedoBytes[px * 4 + c] / 255.0) * l[c];
					const double v = lit * l[3] + fog[c] * (1 - l[3]);
					expected[c] = static_cast<int>(std::lround(EncodeSrgb(v) * 255));
				}
				ExpectNear(image.data()[px], expected[0], expected[1], expected[2], 255, 2, (uniform ? "uniform, pixel " : "pixel ") + std::to_string(px));
			}
			ExpectNear(image.data()[1], 3, 14, 27, 255, 0, "albedo alpha 0 keeps the clear");
		}
		Device().setTexture(Stage::Pixel, 0, nullptr);
		Device().setTexture(Stage::Pixel, 1, nullptr);
	}

	// CPU versions of the fog formulas of Fog.glsl.
	double Visibility(int kind, double d, double dirY, double cameraY, const float p[4])
	{
		switch (kind)
		{
		// Falls from 1 at p[0] to 0 at p[1]. With 2 and 40, a distance of 21 gives 19 / 38 = 0.5;
		// nearer or farther than the range is clamped.
		case 1: return std::clamp((p[1] - d) / (p[1] - p[0]), 0.0, 1.0);
		case 2: return std::exp(-p[0] * d);
		case 3: return std::exp(-(p[0] * d) * (p[0] * d));
		case 4:
		{
			// Density falls off exponentially with height, and k is the rate of that change along
			// the ray. For a nearly level ray k approaches 0 and the quotient below would become 0
			// / 0, so the constant-density form is used instead.
			const double k = p[2] * dirY;
			// The density at the camera's own height. With 0.08 at height 0, falloff 0.3 and the
			// camera at 2, it is 0.08 * exp(-0.6) = 0.044.
			const double atCamera = p[0] * std::exp(-p[2] * (cameraY - p[1]));
			return std::exp(-(std::abs(k) > 1e-5 ? atCamera * (1 - std::exp(-k * d)) / k : atCamera * d));
		}
		default: return 1.0;
		}
	}

	TEST_F(EngineShaderTest, LightAccumulationAddsItsLightsAndGivesEachFogKindsVisibilityAtKnownDepths)
	{
		// One column of four rows: the rays point up and down at known angles, the depths are known.
		const float depths[4] = { 1, 5, 20, 60 };
		// A normal pointing up, encoded as n * 0.5 + 0.5. 128 is slightly above the middle, so x
		// and z are not quite 0, one reason the colours below are compared with a tolerance.
		const uint8_t up[4 * 4] = { 128, 255, 128, 255, 128, 255, 128, 255, 128, 255, 128, 255, 128, 255, 128, 255 };
		auto depth = Texture(PixelFormat::R32F, 1, 4, 1, depths);
		auto normal = Texture(PixelFormat::RGBA8, 1, 4, 1, up);
		const float tanHalf = 0.5f, aspect = 1.0f, cameraY = 2.0f;
		// An identity matrix in the first 64 bytes, then the half-angle tangent and the aspect
		// ratio from which the vertex shader builds its rays.
		float view[20] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, tanHalf, aspect, 0, 0 };
		ConstantBufferBase viewBuffer(80);
		viewBuffer.update(view, 80);
		struct Kind { const char* shader; int kind; float p[4]; };
		const Kind kinds[] = {
			{ "LightAccumulation_NoFog", 0, { 0, 0, 0, 0 } },
			{ "LightAccumulation_LinearFog", 1, { 2, 40, 0, 0 } },
			{ "LightAccumulation_ExponentialFog", 2, { 0.05f, 0, 0, 0 } },
			{ "LightAccumulation_SquaredExponentialFog", 3, { 0.03f, 0, 0, 0 } },
			{ "LightAccumulation_HeightFog", 4, { 0.08f, 0, 0.3f, 0 } },
		};
		for (const auto& k : kinds)
		{
			// Filled by byte offset to match the shader's 6,224-byte block. What is not set stays
			// zero, so unused light entries add nothing.
			std::vector<uint8_t> lights(6224, 0);
			auto put = [&](size_t at, std::initializer_list<float> v) { std::memcpy(lights.data() + at, v.begin(), v.size() * 4); };
			put(0, { 0, -1, 0, 0, 0.5f, 0.25f, 0.125f, 0 });           // one directional light straight down
			put(6144, { 0.2f, 0.2f, 0.2f, 0 });                       // ambient
			put(6160, { 0, cameraY, 0 });                              // camera
			const int32_t counts[2] = { 1, 1 };
			// The first count sits at 6172, directly after the camera's three floats (6160 + 12):
			// std140 lets a scalar use the last four bytes of a vec3's slot. The offsets must
			// follow the shader's block if that changes.
			std::memcpy(lights.data() + 6172, &counts[0], 4);
			std::memcpy(lights.data() + 6176, &counts[1], 4);
			put(6208, { k.p[0], k.p[1], k.p[2], k.p[3] });
			ConstantBufferBase lightBuffer(6224);
			lightBuffer.update(lights.data(), 6224);

			auto target = Target(PixelFormat::RGBA16F, 1, 4);
			gpu::GpuDevice& d = Device();
			d.setTarget(target.get());
			d.setViewport(0, 0, 1, 4);
			d.setBlendState(gpu::Preset::Blend[1]);
			d.setRasterizerState(gpu::Preset::Raster[2]);
			d.setDepthStencilState(gpu::Preset::DepthStencil[0]);
			d.setSampler(Stage::Pixel, 0, gpu::Preset::Sampler[7]);
			d.setSampler(Stage::Pixel, 1, gpu::Preset::Sampler[6]);
			d.setTexture(Stage::Pixel, 0, depth.get());
			d.setTexture(Stage::Pixel, 1, normal.get());
			Shaders().setConstantBuffer(ShaderStage::Vertex, 0, viewBuffer);
			Shaders().setConstantBuffer(ShaderStage::Pixel, 0, lightBuffer);
			Shaders().setVertexShader(u"LightAccumulation");
			Shaders().setPixelShader(FromUTF8(k.shader));
			// The full-screen triangle reads no vertex attributes, so the empty layout is enough.
			s_layouts->setNone();
			d.drawFullScreenTriangle();
			const auto out = target->readFloats(0, 4);
			for (int row = 0; row < 4; ++row)
			{
				// The height of the row's centre in clip space: row 0 gives 1 - 0.125 * 2 = 0.75,
				// and its ray rises 0.375 per unit of depth.
				const double y = 1 - (row + 0.5) / 4 * 2;
				const double ray[3] = { 0, y * tanHalf, 1 };
				const double length = std::sqrt(ray[1] * ray[1] + 1);
				// The depth texture holds distance along the view axis, while fog depends on
				// distance along the ray. In row 0, depth 1 becomes 1 * sqrt(1 + 0.375 * 0.375) =
				// 1.068.
				const double expected = Visibility(k.kind, depths[row] * length, ray[1] / length, cameraY, k.p);
				EXPECT_NEAR(out[row * 4 + 3], expected, 2e-3) << k.shader << " row " << row;
				// Ambient 0.2 plus the light's 0.5, 0.25 and 0.125 at full strength, since it
				// shines straight down on an upward normal. The sums are the same for all fog
				// kinds: visibility goes to alpha and does not darken the colour here.
				EXPECT_NEAR(out[row * 4 + 0], 0.7, 3e-3) << k.shader;
				EXPECT_NEAR(out[row * 4 + 1], 0.45, 3e-3) << k.shader;
				EXPECT_NEAR(out[row * 4 + 2], 0.325, 3e-3) << k.shader;
			}
		}
		Device().setTexture(Stage::Pixel, 0, nullptr);
		Device().setTexture(Stage::Pixel, 1, nullptr);
	}

	TEST_F(EngineShaderTest, AntiAliasingPresetsSoftenAHardDiagonalAndLeaveFlatAreasAsTheCopyDoes)
	{
		constexpr int n = 16;
		std::vector<uint8_t> edge(n * n * 4);
		for (int y = 0; y < n; ++y)
		{
			for (int x = 0; x < n; ++x)
			{
				// White above the diagonal and black on and below it, a staircase with one step
				// per row and no grey in the source.
				const uint8_t v = x > y ? 255 : 0;
				uint8_t* p = &edge[(y * n + x) * 4];
				p[0] = p[1] = p[2] = v;
				p[3] = 255;
			}
		}
		auto scene = Texture(PixelFormat::RGBA8_SRGB, n, n, 1, edge.data());
		const float rcp[4] = { 1.0f / n, 1.0f / n, 0, 0 };
		ConstantBufferBase cb(16);
		cb.update(rcp, 16);
		// Draws the scene with one shader into a new target and returns the pixels, so the runs
		// share nothing but the input. Pixel constants are bound for the plain copy as well.
		auto run = [&](const char* shader) {
			auto main = Target(PixelFormat::RGBA8, n, n);
			Device().setTexture(Stage::Pixel, 0, scene.get(), true);
			Shaders().setConstantBuffer(ShaderStage::Pixel, 0, cb);
			FullScreen(*main, shader, true);
			return main->readPixels(0);
		};
		const Image copy = run("FXAA_None");
		// Black and white are the same in both encodings, so the copy must equal the source byte
		// for byte. It then serves as the reference for the filtered images.
		for (int i = 0; i < n * n; ++i) EXPECT_EQ(copy.data()[i].r, edge[i * 4]) << "the copy is exact";
		for (const char* preset : { "FXAA_Q20", "FXAA_Q25", "FXAA_Q39" })
		{
			const Image image = run(preset);
			int softened = 0;
			for (int y = 0; y < n; ++y)
			{
				for (int x = 0; x < n; ++x)
				{
					const int v = image.row(y)[x].r;
					// Three or more pixels from the diagonal is treated as flat and must equal the
					// copy; closer pixels may change.
					if (std::abs(x - y) >= 3)
					{
						EXPECT_EQ(v, copy.row(y)[x].r) << preset << " at " << x << "," << y;
					}
					// Adds 1 for a clearly grey pixel. The margins of 8 keep values that are
					// almost black or white from counting as softened.
					softened += v > 8 && v < 247;
				}
			}
			// At least 16 grey pixels, an average of one for each row the edge crosses.
			EXPECT_GE(softened, n) << preset;
		}
		Device().setTexture(Stage::Pixel, 0, nullptr);
	}
}

namespace
{
	// [SECTION] mesh programs

	// A triangle at z = 4 covering the whole target: viewProjection gives clip w = z (view depth) and z / 2.
	struct MeshScene
	{
		// Uploads the triangle, creates its layout and fills the view-projection buffer. Tests
		// fill the other buffers before they call draw(). The two services are held by reference
		// and must outlive the scene.
		MeshScene(CShaderD3D11& shaders, CInputLayoutD3D11& layouts) : shaders(shaders), layouts(layouts)
		{
			// Eight floats per vertex: position, normal, texture coordinates. With w = 4 the
			// corners at -4 and 12 become -1 and 3, so this one triangle reaches past the right
			// and top edges and covers the target.
			const float triangle[3 * 8] = { -4, -4, 4, 0, 0, -1, 0, 0, /**/ 12, -4, 4, 0, 0, -1, 2, 0, /**/ -4, 12, 4, 0, 0, -1, 0, 2 };
			vertices = gpu::GpuBuffer::Create(gpu::BufferKind::Vertex, sizeof(triangle), triangle);
			const std::vector<InputElementDesc> elements = {
				{ "POSITION", 0, InputFormat::R32G32B32_FLOAT, 0, 0, 0, 0 },
				{ "NORMAL", 0, InputFormat::R32G32B32_FLOAT, 0, kAppendAlignedElement, 0, 0 },
				{ "TEXCOORD", 0, InputFormat::R32G32_FLOAT, 0, kAppendAlignedElement, 0, 0 },
			};
			// Created against MeshDeferred but used with the other mesh shaders too, which works
			// because they share the same attribute locations.
			layout = layouts.create(elements, shaders.getVertexShader(u"MeshDeferred")->id());
			// Stored by columns. The third column, (0, 0, 0.5, 1), turns z = 4 into clip z = 2 and
			// w = 4, so the depth after division is 0.5 and w carries the view depth.
			const float vp[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0 };
			viewProjection.update(vp, 64);
		}
		// Returns the layout to the service, which is shared by the suite and would otherwise keep
		// it.
		~MeshScene() { layouts.release(layout); }

		void draw(const gpu::GpuTarget& target, const char16_t* vs, const char16_t* ps, uint32_t instances)
		{
			gpu::GpuDevice& d = test::GLTest::Device();
			d.setTarget(&target);
			d.setViewport(0, 0, target.size().width, target.size().height);
			d.setBlendState(gpu::Preset::Blend[1]);
			d.setRasterizerState(gpu::Preset::Raster[2]);
			d.setDepthStencilState(gpu::Preset::DepthStencil[0]);
			d.setSampler(Stage::Pixel, 0, gpu::Preset::Sampler[6]);
			shaders.setVertexShader(vs);
			shaders.setPixelShader(ps);
			for (uint32_t slot = 0; slot < 5; ++slot)
			{
				// The array order is the slot order the vertex shaders expect: view-projection,
				// world and colour, light, instance worlds, instance colours. All five are bound
				// each time, whether or not the shader reads them.
				ConstantBufferBase* b[5] = { &viewProjection, &single, &light, &worlds, &colours };
				shaders.setConstantBuffer(ShaderStage::Vertex, slot, *b[slot]);
			}
			shaders.setConstantBuffer(ShaderStage::Pixel, 0, fog);
			layouts.set(layout);
			d.setVertexBuffer(0, vertices.get(), 32);
			const uint32_t indices[3] = { 0, 1, 2 };
			// 32-bit indices, matching the true passed below. The buffer is local; GL keeps the
			// storage of a deleted buffer until draws already issued have finished with it.
			auto ib = gpu::GpuBuffer::Create(gpu::BufferKind::Index, sizeof(indices), indices);
			d.setIndexBuffer(ib.get(), true);
			if (instances > 1) d.drawIndexedInstanced(3, instances, 0, 0);
			else d.drawIndexed(3, 0, 0);
		}

		CShaderD3D11& shaders;
		CInputLayoutD3D11& layouts;
		uint32_t layout = 0;
		std::unique_ptr<gpu::GpuBuffer> vertices;
		// The sizes are those of the shaders' uniform blocks, and an update has to supply the full
		// size. 65,536 bytes hold 1,024 matrices and 16,384 bytes hold 1,024 colours, one of each
		// per instance.
		ConstantBufferBase viewProjection{ 64 }, single{ 80 }, light{ 96 }, worlds{ 65536 }, colours{ 16384 }, fog{ 48 };
	};

	TEST_F(EngineShaderTest, DeferredMeshShadersWriteLinearAlbedoViewDepthAndTheEncodedWorldNormal)
	{
		MeshScene scene(Shaders(), *s_layouts);
		const float colour[4] = { 0.25f, 0.5f, 1.0f, 0.3f };
		// An identity world matrix in the first 16 floats; the colour is copied in behind it, at
		// byte 64.
		float single[20] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
		std::copy(colour, colour + 4, single + 16);
		scene.single.update(single, 80);
		// Instance 0 is moved off the target; instance 1 is drawn with the colour: both arrays follow the instance.
		std::vector<float> worlds(16384, 0.0f), colours(4096, 0.0f);
		// Index i * 5 walks the diagonal of a 4 x 4 matrix (0, 5, 10, 15), giving both instances
		// an identity.
		for (int m = 0; m < 2; ++m) for (int i = 0; i < 4; ++i) worlds[m * 16 + i * 5] = 1;
		// Float 12 is the x translation in column order. At w = 4 the instance's left edge lands
		// at (100 - 4) / 4 = 24, far outside the target.
		worlds[12] = 100;
		// Instance 1's colour starts at float 4. Instance 0 stays black, so a shader that always
		// took the first colour would give black albedo.
		std::copy(colour, colour + 4, colours.begin() + 4);
		scene.worlds.update(worlds.data(), 65536);
		scene.colours.update(colours.data(), 16384);
		const uint8_t texel[4] = { 128, 64, 255, 255 };
		auto texture = Texture(PixelFormat::RGBA8, 1, 1, 1, texel);
		Device().setTexture(Stage::Pixel, 0, texture.get());

		struct Row { const char16_t* vs; const char16_t* ps; uint32_t instances; bool textured; };
		const Row rows[] = {
			{ u"MeshDeferred", u"MeshDeferred", 1, false },
			{ u"TexturedMeshDeferred", u"TexturedMeshDeferred", 1, true },
			{ u"MeshDeferredInstancing", u"MeshDeferred", 2, false },
			{ u"TexturedMeshDeferredInstancing", u"TexturedMeshDeferred", 2, true },
		};
		for (const auto& row : rows)
		{
			const std::string name = ToUTF8(row.vs);
			auto gbuffer = gpu::GpuTarget::Create({ Texture(PixelFormat::RGBA8_SRGB, 4, 4), Texture(PixelFormat::R32F, 4, 4),
				Texture(PixelFormat::RGB10A2, 4, 4) }, nullptr);
			scene.draw(*gbuffer, row.vs, row.ps, row.instances);
			int expected[3];
			for (int c = 0; c < 3; ++c)
			{
				// The texture is decoded with a 2.2 power and not with the sRGB curve. Red: (128 /
				// 255) ^ 2.2 = 0.2195, times 0.25 is 0.0549, which the sRGB target stores as 66.
				const double t = row.textured ? std::pow(texel[c] / 255.0, 2.2) : 1.0;
				expected[c] = static_cast<int>(std::lround(EncodeSrgb(colour[c] * t) * 255));
			}
			// The albedo alpha is 255 although the colour's alpha is 0.3: here it marks the pixel
			// as drawn, which the finalize pass checks before lighting it.
			ExpectNear(gbuffer->readPixels(0).row(2)[2], expected[0], expected[1], expected[2], 255, 1, name + " albedo");
			// Element 10 is pixel (2, 2) of the 4 x 4 target, as 2 * 4 + 2. The value is the
			// undivided view depth 4 and not the 0.5 of the depth buffer.
			EXPECT_FLOAT_EQ(gbuffer->readFloats(1, 1)[10], 4.0f) << name;
			const uint32_t n = gbuffer->readPacked1010102(2)[10];
			// The normal (0, 0, -1) is stored as n * 0.5 + 0.5: x and y fall on 511.5, hence the
			// tolerance of 1, and z becomes 0. Alpha 1 sets both top bits, giving 3.
			EXPECT_NEAR(static_cast<int>(n & 1023), 512, 1) << name;
			EXPECT_NEAR(static_cast<int>((n >> 10) & 1023), 512, 1) << name;
			EXPECT_EQ(static_cast<int>((n >> 20) & 1023), 0) << name;
			EXPECT_EQ(static_cast<int>(n >> 30), 3) << name;
		}
		Device().setTexture(Stage::Pixel, 0, nullptr);
	}

	TEST_F(EngineShaderTest, ForwardMeshShadersLightPerVertexAndFogByDistanceFromTheCamera)
	{
		MeshScene scene(Shaders(), *s_layouts);
		const float colour[4] = { 0.25f, 0.5f, 1.0f, 0.3f };
		float single[20] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
		std::copy(colour, colour + 4, single + 16);
		scene.single.update(single, 80);
		// A directional light along +z onto the normal (0, 0, -1); ambient 0.1.
		const float light[24] = { 0, 0, 1, 0, 0.5f, 0.25f, 0.125f, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.1f, 0.1f, 0.1f, 1 };
		scene.light.update(light, 96);
		// The fog colour is in floats 4 to 6 and the density, 0.1, in float 8.
		const float fog[12] = { 0, 0, 0, 0, 0.9f, 0.8f, 0.7f, 1, 0.1f, 0, 0, 0 };
		scene.fog.update(fog, 48);
		auto target = Target(PixelFormat::RGBA8_SRGB, 8, 8);
		scene.draw(*target, u"MeshForward_DirectionalLight", u"MeshForward_ExponentialFog", 1);
		// Pixel (4, 4): ndc (0.125, -0.125) at w = 4, so the world point (0.5, -0.5, 4).
		const double visibility = std::exp(-0.1 * std::sqrt(0.25 + 0.25 + 16.0));
		int expected[3];
		for (int c = 0; c < 3; ++c)
		{
			// The light meets the surface head-on, so its full colour is added to the ambient 0.1.
			// Red: 0.25 * (0.1 + 0.5) = 0.15.
			const double lit = colour[c] * (0.1 + light[4 + c]);
			// Blends from the fog colour towards the lit colour by visibility, in linear space,
			// and encodes afterwards. Red: 0.9 + (0.15 - 0.9) * 0.666 = 0.400, which is stored as
			// 170.
			expected[c] = static_cast<int>(std::lround(EncodeSrgb(fog[4 + c] + (lit - fog[4 + c]) * visibility) * 255));
		}
		// The forward shader passes the mesh's alpha on, unlike the deferred one: 0.3 * 255 =
		// 76.5, stored as 77.
		ExpectNear(target->readPixels(0).row(4)[4], expected[0], expected[1], expected[2], 77, 2, "forward");
	}
}
