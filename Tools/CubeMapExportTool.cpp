// cubemap-export: writes six pictures as one BC1 (DXT1) DDS cube map, for build pipelines; needs no display.
//   cubemap-export [--size N] [--mirror K,...] [--rotate K=N,...] [--quality exact|high] [--exposure EV] [--quiet]
//                  -o OUT.dds F0 .. F5
//   cubemap-export [options] -o OUT.dds --from-panorama FILE | --from-cross FILE | --from-strip FILE
// Faces in cube-map order +X, -X, +Y, -Y, +Z, -Z, as six files or cut from one picture in a shared layout; HDR
// pictures (Radiance, OpenEXR) are brought to 8-bit sRGB as they load. Exit status 0 on success, 1 when the export
// fails, 2 for a wrong command line. Errors are one line on standard error naming the file and the reason.
// Threads: the faces load on threads of their own (one face each, as many at once as there are cores, at most six)
// while the main thread compresses and writes them in order; see app::ExportCubeMapStreamed.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"
#include "CubeLayouts.hpp"
#include "CubeMapExport.hpp"
#include "Image/HDRFile.hpp"
#include "Image/ImageDetect.hpp"
#include "Image/OpenEXRFile.hpp"

namespace
{
	constexpr const char* kProgram = "cubemap-export";
	constexpr const char* kVersion = "1.0";
	constexpr const char* kFaceNames[app::kCubeFaceCount] = { "+X", "-X", "+Y", "-Y", "+Z", "-Z" };
	// 2^64 keeps every scaled float finite or +inf, never a NaN made from a finite value.
	constexpr double kMaxExposure = 64;

	constexpr const char* kUsage =
		"usage: cubemap-export [--size N] [--mirror K,...] [--rotate K=N,...] [--quality exact|high] [--mipmaps]\n"
		"                      [--exposure EV] [--quiet] -o OUT.dds F0 F1 F2 F3 F4 F5\n"
		"       cubemap-export [options] -o OUT.dds --from-panorama FILE | --from-cross FILE | --from-strip FILE\n"
		"\n"
		"Writes six pictures as one DDS cube map compressed to BC1 (DXT1).\n"
		"\n"
		"  F0..F5          the faces in cube-map order: +X, -X, +Y, -Y, +Z, -Z (PNG, JPEG, JPEG 2000, WebP, BMP,\n"
		"                  TGA, PPM, GIF, TIFF or DDS; HDR: Radiance .hdr or OpenEXR .exr)\n"
		"  --from-panorama FILE  the faces from an equirectangular panorama (2:1; its centre looks along +Z, three\n"
		"                  quarters across along +X, its top straight up), each texel averaging its footprint\n"
		"  --from-cross FILE     the faces from a horizontal (4:3) or vertical (3:4) cross\n"
		"  --from-strip FILE     the faces from a strip of six in cube-map order (6:1 or 1:6)\n"
		"  -o OUT.dds      the file to write (never one of the pictures); an existing file is replaced only when\n"
		"                  the export succeeds\n"
		"  --size N        edge length of every face: 32, 64, 128, 256, 512, 1024, 2048 or 4096 (default 1024)\n"
		"  --mirror K,...  mirror faces left to right; K is a face index 0..5 or a name +X, -X, +Y, -Y, +Z, -Z\n"
		"  --rotate K=N,.. turn face K by N quarter turns clockwise\n"
		"  --quality Q     BC1 encoder: exact (default) writes the editor's bytes; high fits the block colours by least\n"
		"                  squares for a smaller error as graphics hardware decodes it (about 3 dB more PSNR on\n"
		"                  photographs) and takes far longer (a second or two for a 1024 cube on two cores)\n"
		"  --mipmaps       each face with its mip chain down to 1 x 1, every level the one above halved (the\n"
		"                  bilinear halving the engine makes its own mip levels with)\n"
		"  --exposure EV   HDR pictures only: multiply their linear values by 2^EV (-64..64, default 0) before they\n"
		"                  are clamped to 0..1 and written as 8-bit sRGB (no other tone curve: an HDR picture that\n"
		"                  should look right on screen needs the exposure chosen for it); NaN and values below 0 give\n"
		"                  black, +inf white\n"
		"  --quiet         no progress lines\n"
		"  --help          this text\n"
		"  --version       the program's version\n"
		"\n"
		"A long option's value may also follow an '=' (--size=512).\n";

	// Messages from the engine while loading: kept per thread (each face loads on a thread of its own), and shown
	// only next to that face's failure.
	thread_local kvo::String t_lastMessage;

	class QuietLog : public kvo::ILogTarget
	{
	public:
		void write(int32_t, const kvo::String& text) override { t_lastMessage = text; }
		void writeRaw(const kvo::String&) override {}
		void writeOnce(int32_t level, const kvo::String& text, uint32_t) override { write(level, text); }
	};

	// A face file, read in large pieces (the decoders ask for a few bytes or kilobytes at a time). Opened without
	// the engine's exclusive lock: the same picture may be several faces, loading at the same time. Gives no more
	// bytes once the export is abandoned, so a decoder in the middle of a large picture fails at its next read
	// instead of finishing it.
	class FaceFile : public kvo::IReader
	{
	public:
		FaceFile(const std::string& path, const std::atomic<bool>& stop) : m_stop(stop)
		{
			m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
			struct stat st{};
			if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)))
			{
				::close(m_fd);
				m_fd = -1;
			}
			m_size = (m_fd >= 0) ? st.st_size : 0;
		}
		~FaceFile() override
		{
			if (m_fd >= 0) ::close(m_fd);
		}
		FaceFile(const FaceFile&) = delete;
		FaceFile& operator=(const FaceFile&) = delete;

		bool isOpened() const override { return m_fd >= 0; }
		int64_t size() const override { return m_size; }
		int64_t getPos() const override { return m_pos; }
		bool setPos(const int64_t pos) override
		{
			if (pos < 0 || pos > m_size) return false;
			m_pos = pos;
			return true;
		}
		int64_t skip(const int64_t offset) override
		{
			m_pos += offset;
			return m_pos;
		}
		int64_t read(void* dst, const int64_t count) override
		{
			auto* out = static_cast<uint8_t*>(dst);
			int64_t done = 0;
			while (done < count && m_pos < m_size && !m_stop.load(std::memory_order_relaxed))
			{
				if (m_pos >= m_bufferAt && m_pos < m_bufferAt + m_bufferBytes)
				{
					const int64_t n = std::min(count - done, m_bufferAt + m_bufferBytes - m_pos);
					std::memcpy(out + done, m_buffer.data() + (m_pos - m_bufferAt), static_cast<size_t>(n));
					m_pos += n;
					done += n;
					continue;
				}
				const int64_t rest = count - done;
				const bool direct = rest >= static_cast<int64_t>(kBufferBytes);
				if (!direct && m_buffer.empty())
				{
					m_buffer.resize(kBufferBytes);
				}
				const int64_t n = Pread(direct ? out + done : m_buffer.data(), direct ? rest : kBufferBytes, m_pos);
				if (n <= 0) break;
				if (direct)
				{
					m_pos += n;
					done += n;
				}
				else
				{
					m_bufferAt = m_pos;
					m_bufferBytes = n;
				}
			}
			return done;
		}
		bool supportsLookahead() const override { return true; }
		int64_t lookahead(void* dst, const int64_t pos, const int64_t count) const override
		{
			int64_t done = 0;
			while (done < count)
			{
				const int64_t n = Pread(static_cast<uint8_t*>(dst) + done, count - done, pos + done);
				if (n <= 0) break;
				done += n;
			}
			return done;
		}
		int64_t lookahead(void* dst, const int64_t count) const override { return lookahead(dst, m_pos, count); }

	private:
		int64_t Pread(void* dst, const int64_t count, const int64_t pos) const
		{
			if (m_fd < 0 || pos < 0) return 0;
			while (true)
			{
				const ssize_t n = ::pread(m_fd, dst, static_cast<size_t>(count), pos);
				if (n < 0 && errno == EINTR) continue;
				return n;
			}
		}

		static constexpr size_t kBufferBytes = 256 * 1024;
		const std::atomic<bool>& m_stop;
		int m_fd = -1;
		int64_t m_size = 0;
		int64_t m_pos = 0;
		std::vector<uint8_t> m_buffer;
		int64_t m_bufferAt = 0;
		int64_t m_bufferBytes = 0;
	};

	void Fail(const std::string& message)
	{
		std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
	}

	int UsageError(const std::string& message)
	{
		Fail(message);
		std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
		return 2;
	}

	std::optional<int> ParseFace(const std::string& text)
	{
		if (text.size() == 1 && text[0] >= '0' && text[0] <= '5')
		{
			return text[0] - '0';
		}
		for (int k = 0; k < app::kCubeFaceCount; ++k)
		{
			std::string name = kFaceNames[k];
			if (text.size() == 2 && text[0] == name[0] && (text[1] == name[1] || text[1] == name[1] + ('a' - 'A')))
			{
				return k;
			}
		}
		return std::nullopt;
	}

	std::optional<long> ParseInteger(const std::string& text)
	{
		if (text.empty())
		{
			return std::nullopt;
		}
		char* end = nullptr;
		errno = 0;
		const long value = std::strtol(text.c_str(), &end, 10);
		if (errno != 0 || *end != '\0')
		{
			return std::nullopt;
		}
		return value;
	}

	std::vector<std::string> SplitCommas(const std::string& text)
	{
		std::vector<std::string> parts;
		size_t start = 0;
		while (true)
		{
			const size_t comma = text.find(',', start);
			parts.push_back(text.substr(start, comma - start));
			if (comma == std::string::npos) break;
			start = comma + 1;
		}
		return parts;
	}

	struct Options
	{
		uint32_t size = 1024;
		std::array<bool, app::kCubeFaceCount> mirror{};
		std::array<int, app::kCubeFaceCount> quarterTurns{};
		bool quiet = false;
		bool mipmaps = false;
		kvo::bc::BC1Quality quality = kvo::bc::BC1Quality::Exact;
		// Stops of exposure for HDR pictures; given only for them.
		std::optional<double> exposure;
		std::string output;
		std::vector<std::string> faces;
		// One picture holding all six faces, and how they lie in it.
		enum class Layout { Files, Panorama, Cross, Strip } layout = Layout::Files;
		std::string layoutFile;
	};

	// Parses the command line; returns an exit status when the program should stop here.
	std::optional<int> ParseArguments(const int argc, char** argv, Options& options)
	{
		bool onlyFiles = false;
		for (int i = 1; i < argc; ++i)
		{
			std::string arg = argv[i];
			// A long option may carry its value after '=' (--size=512) as well as in the next argument.
			std::optional<std::string> attached;
			if (!onlyFiles && arg.size() > 2 && arg.compare(0, 2, "--") == 0)
			{
				if (const size_t eq = arg.find('='); eq != std::string::npos)
				{
					attached = arg.substr(eq + 1);
					arg.resize(eq);
				}
			}
			const auto value = [&]() -> std::optional<std::string> {
				if (attached) return std::exchange(attached, std::nullopt);
				if (i + 1 >= argc) return std::nullopt;
				return std::string(argv[++i]);
			};
			if (attached && (arg == "--help" || arg == "--version" || arg == "--quiet" || arg == "--mipmaps"))
			{
				return UsageError("option '" + arg + "' takes no value");
			}
			if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-")
			{
				options.faces.push_back(arg);
			}
			else if (arg == "--")
			{
				onlyFiles = true;
			}
			else if (arg == "--help" || arg == "-h")
			{
				std::fputs(kUsage, stdout);
				return 0;
			}
			else if (arg == "--version")
			{
				std::printf("%s %s\n", kProgram, kVersion);
				return 0;
			}
			else if (arg == "--quiet" || arg == "-q")
			{
				options.quiet = true;
			}
			else if (arg == "--mipmaps")
			{
				options.mipmaps = true;
			}
			else if (arg == "-o" || arg == "--output")
			{
				const auto v = value();
				if (!v || v->empty()) return UsageError("-o needs a file name");
				options.output = *v;
			}
			else if (arg == "--size")
			{
				const auto v = value();
				const auto n = v ? ParseInteger(*v) : std::nullopt;
				// Range first: a value beyond 32 bits must not wrap into a valid size.
				if (!n || *n < app::kMinExportSize || *n > app::kMaxExportSize
					|| !app::IsValidExportSize(static_cast<uint32_t>(*n)))
				{
					return UsageError("--size must be one of 32, 64, 128, 256, 512, 1024, 2048, 4096 (got '" + v.value_or("") + "')");
				}
				options.size = static_cast<uint32_t>(*n);
			}
			else if (arg == "--quality")
			{
				const auto v = value();
				if (v && *v == "exact") options.quality = kvo::bc::BC1Quality::Exact;
				else if (v && *v == "high") options.quality = kvo::bc::BC1Quality::High;
				else return UsageError("--quality must be exact or high (got '" + v.value_or("") + "')");
			}
			else if (arg == "--exposure")
			{
				const auto v = value();
				char* end = nullptr;
				const double ev = v && !v->empty() ? std::strtod(v->c_str(), &end) : std::nan("");
				if (!v || v->empty() || *end != '\0' || !(ev >= -kMaxExposure && ev <= kMaxExposure))
				{
					return UsageError("--exposure needs a number of stops from -64 to 64 (got '" + v.value_or("") + "')");
				}
				options.exposure = ev;
			}
			else if (arg == "--from-panorama" || arg == "--from-cross" || arg == "--from-strip")
			{
				const auto v = value();
				if (!v || v->empty()) return UsageError(arg + " needs a file name");
				if (options.layout != Options::Layout::Files) return UsageError("only one of --from-panorama, --from-cross and --from-strip may be given");
				options.layout = arg == "--from-panorama" ? Options::Layout::Panorama
					: arg == "--from-cross"              ? Options::Layout::Cross
														 : Options::Layout::Strip;
				options.layoutFile = *v;
			}
			else if (arg == "--mirror")
			{
				const auto v = value();
				if (!v) return UsageError("--mirror needs a list of faces");
				for (const auto& part : SplitCommas(*v))
				{
					const auto face = ParseFace(part);
					if (!face) return UsageError("--mirror: '" + part + "' is not a face (0..5 or +X, -X, +Y, -Y, +Z, -Z)");
					options.mirror[*face] = !options.mirror[*face];
				}
			}
			else if (arg == "--rotate")
			{
				const auto v = value();
				if (!v) return UsageError("--rotate needs a list of K=N");
				for (const auto& part : SplitCommas(*v))
				{
					const size_t eq = part.find('=');
					const auto face = (eq == std::string::npos) ? std::nullopt : ParseFace(part.substr(0, eq));
					const auto turns = (eq == std::string::npos) ? std::nullopt : ParseInteger(part.substr(eq + 1));
					if (!face || !turns) return UsageError("--rotate: '" + part + "' is not K=N (face, quarter turns)");
					options.quarterTurns[*face] = static_cast<int>(((options.quarterTurns[*face] + *turns) % 4 + 4) % 4);
				}
			}
			else
			{
				return UsageError("unknown option '" + arg + "'");
			}
		}
		if (options.output.empty())
		{
			return UsageError("no output file (-o OUT.dds)");
		}
		if (options.layout != Options::Layout::Files)
		{
			if (!options.faces.empty())
			{
				return UsageError("face files and a layout picture (--from-...) cannot be given together");
			}
		}
		else if (options.faces.size() != app::kCubeFaceCount)
		{
			return UsageError("six face files are needed, got " + std::to_string(options.faces.size()));
		}
		// The cube map replaces its output file, so an output that is one of the pictures (by name or through
		// another path or link to the same file) would destroy a picture the export reads.
		struct stat out{};
		if (::stat(options.output.c_str(), &out) == 0)
		{
			std::vector<std::string> inputs = options.faces;
			if (!options.layoutFile.empty()) inputs.push_back(options.layoutFile);
			for (const std::string& input : inputs)
			{
				struct stat in{};
				if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
				{
					return UsageError("the output file " + options.output + " is also the input picture " + input +
						"; writing it would destroy that picture");
				}
			}
		}
		return std::nullopt;
	}

	// Loads, turns and exports; the exit status. The faces load on threads of their own while this thread
	// compresses and writes the ones before; the first face that fails is reported at once and ends the export.
	// Reads one picture; an empty image and the reason when it cannot.
	// HDR pictures come as 8-bit sRGB, made row by row as they decode (no float copy of the picture).
	kvo::Image LoadPicture(const std::string& name, const double exposure, kvo::String& reason, const std::atomic<bool>& stop)
	{
		t_lastMessage.clear();
		FaceFile file(name, stop);
		kvo::Image image;
		const kvo::HDRFormat hdr = file.isOpened() ? kvo::DetectHDRFormat(file) : kvo::HDRFormat::None;
		if (hdr != kvo::HDRFormat::None)
		{
			kvo::SRGBImageRows rows(exposure);
			if (hdr == kvo::HDRFormat::Radiance ? kvo::ReadRadiance(file, rows) : kvo::ReadOpenEXR(file, rows))
			{
				image = rows.take();
			}
			else
			{
				reason = t_lastMessage.empty() ? kvo::String(u"not a picture this program can read, or damaged") : t_lastMessage;
				return {};
			}
		}
		else if (file.isOpened())
		{
			image = kvo::Image(file, kvo::DetectImageFormat(file, kvo::FromUTF8(name)));
		}
		if (image.isEmpty())
		{
			reason = u"not a picture this program can read, or damaged";
			if (!file.isOpened()) reason = u"cannot be opened";
			else if (!t_lastMessage.empty()) reason += u" (" + t_lastMessage + u")";
		}
		return image;
	}

	// The six faces cut from the layout picture (a panorama is sampled at the output size); false after the
	// failure line.
	bool FacesFromLayout(const Options& options, std::array<kvo::Image, app::kCubeFaceCount>& faces)
	{
		if (!kvo::FileSystem::IsFile(kvo::FromUTF8(options.layoutFile)))
		{
			Fail(options.layoutFile + ": no such file");
			return false;
		}
		const std::atomic<bool> never{ false };
		kvo::String reason;
		app::LayoutFaces made;
		{
			const kvo::Image picture = LoadPicture(options.layoutFile, options.exposure.value_or(0), reason, never);
			if (picture.isEmpty())
			{
				Fail(options.layoutFile + ": " + kvo::ToUTF8(reason));
				return false;
			}
			made = options.layout == Options::Layout::Panorama ? app::FacesFromPanorama(picture, options.size)
				: options.layout == Options::Layout::Cross     ? app::FacesFromCross(picture)
															   : app::FacesFromStrip(picture);
		}
		if (!made.ok())
		{
			Fail(options.layoutFile + ": " + made.error);
			return false;
		}
		faces = std::move(made.faces);
		return true;
	}

	int Run(const Options& options)
	{
		const bool fromLayout = options.layout != Options::Layout::Files;
		for (int k = 0; !fromLayout && k < app::kCubeFaceCount; ++k)
		{
			if (!kvo::FileSystem::IsFile(kvo::FromUTF8(options.faces[k])))
			{
				Fail(options.faces[k] + ": face " + kFaceNames[k] + ": no such file");
				return 1;
			}
		}
		// An exposure means nothing to an 8-bit picture: a mistake on the command line, found before any work.
		const std::atomic<bool> never{ false };
		for (const std::string& name : fromLayout ? std::vector<std::string>{ options.layoutFile } : options.faces)
		{
			if (!options.exposure) break;
			const FaceFile file(name, never);
			if (file.isOpened() && kvo::DetectHDRFormat(file) == kvo::HDRFormat::None)
			{
				return UsageError("--exposure applies to HDR pictures (Radiance .hdr, OpenEXR .exr) only; " + name + " is not one");
			}
		}

		QuietLog log;
		kvo::Log::SetTarget(&log);
		std::array<kvo::Image, app::kCubeFaceCount> prepared;
		if (fromLayout && !FacesFromLayout(options, prepared))
		{
			kvo::Log::SetTarget(nullptr);
			return 1;
		}
		app::FaceStream stream;
		stream.load = [&](const int k, kvo::Image& image, kvo::String& reason, const std::atomic<bool>& stop) {
			image = fromLayout ? std::move(prepared[k]) : LoadPicture(options.faces[k], options.exposure.value_or(0), reason, stop);
			if (image.isEmpty())
			{
				return false;
			}
			// Each step over a large picture takes a while: an abandoned export stops between them.
			if (options.mirror[k] && !stop)
			{
				image.mirror();
			}
			for (int t = 0; t < options.quarterTurns[k] && !stop; ++t)
			{
				image.rotate90();
			}
			return !stop;
		};
		// The failure line comes from a loading thread, the progress lines from this one: once a face has failed,
		// no progress line follows it.
		std::mutex linesMutex;
		bool failed = false;
		stream.failed = [&](const int k, const kvo::String& reason) {
			const std::lock_guard<std::mutex> lock(linesMutex);
			failed = true;
			Fail((fromLayout ? options.layoutFile : options.faces[k]) + ": face " + kFaceNames[k] + ": " + kvo::ToUTF8(reason));
		};
		stream.progress = [&](const int face) {
			const std::lock_guard<std::mutex> lock(linesMutex);
			if (!options.quiet && !failed)
			{
				std::fprintf(stderr, "%s: face %d/6 (%s) done\n", kProgram, face + 1, kFaceNames[face]);
			}
		};
		stream.quality = options.quality;
		stream.mipmaps = options.mipmaps;
		const app::ExportResult result = app::ExportCubeMapStreamed(stream, options.size, kvo::FromUTF8(options.output));
		kvo::Log::SetTarget(nullptr);
		if (result.status == app::ExportStatus::FaceUnreadable)
		{
			return 1;	// named by the failure line already
		}
		if (!result.ok())
		{
			Fail(options.output + ": " + kvo::ToUTF8(result.message()));
			return 1;
		}
		if (!options.quiet)
		{
			std::fprintf(stderr, "%s: wrote %s (%u x %u, %llu bytes)\n", kProgram, options.output.c_str(), options.size,
				options.size, static_cast<unsigned long long>(app::CubeMapFileBytes(options.size, options.mipmaps)));
		}
		return 0;
	}
}

int main(int argc, char** argv)
{
	Options options;
	if (const auto status = ParseArguments(argc, argv, options))
	{
		return *status;
	}
	try
	{
		return Run(options);
	}
	catch (const std::bad_alloc&)
	{
		kvo::Log::SetTarget(nullptr);
		Fail(options.output + ": out of memory");
		return 1;
	}
}
