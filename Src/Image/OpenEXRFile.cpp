// OpenEXR pictures: the library reads through an adapter over our reader, in bands of rows. Its exceptions end here.
// Threads: any; the library's size limits are process-wide, set once before the first file.
#include "Image/OpenEXRFile.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include "Base/Log.hpp"

namespace kvo
{
	namespace
	{
		// Rows read at a time: a few of the library's chunks (1 to 256 rows each), a small buffer at any width.
		constexpr int kBandRows = 64;

		bool Refuse(const std::string& reason)
		{
			Log::Write(LogLevel::Fail, FromUTF8("OpenEXR picture: " + reason));
			return false;
		}

		// The library's input stream over our reader; a short read or a seek past the end throws, as the library
		// expects of its streams.
		class ReaderStream : public Imf::IStream
		{
		public:
			explicit ReaderStream(IReader& reader) : Imf::IStream("picture"), m_reader(reader), m_start(reader.getPos()) {}
			bool read(char c[], int n) override
			{
				if (n < 0 || m_reader.read(c, n) != n) throw Iex::InputExc("the file ends early (truncated)");
				return m_reader.getPos() < m_reader.size();
			}
			uint64_t tellg() override { return uint64_t(m_reader.getPos() - m_start); }
			void seekg(uint64_t pos) override
			{
				if (pos > uint64_t(m_reader.size() - m_start) || !m_reader.setPos(m_start + int64_t(pos)))
				{
					throw Iex::InputExc("the file ends early (truncated)");
				}
			}

		private:
			IReader& m_reader;
			int64_t m_start;
		};

		bool Read(IReader& reader, IFloatRows& out)
		{
			static std::once_flag limits;
			std::call_once(limits, [] {
				Imf::Header::setMaxImageSize(int(kMaxImageSize), int(kMaxImageSize));
				Imf::Header::setMaxTileSize(int(kMaxImageSize), int(kMaxImageSize));
			});
			ReaderStream stream(reader);
			Imf::InputFile file(stream);
			const Imf::Header& header = file.header();
			const Imath::Box2i window = header.dataWindow();
			const int64_t width = int64_t(window.max.x) - window.min.x + 1;
			const int64_t height = int64_t(window.max.y) - window.min.y + 1;
			if (!Image::IsValidSize(uint64_t(std::max<int64_t>(width, 0)), uint64_t(std::max<int64_t>(height, 0))))
			{
				return Refuse(std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to "
					+ std::to_string(kMaxImageSize) + " a side");
			}
			const Imf::ChannelList& channels = header.channels();
			const bool rgb = channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B");
			if (!rgb && !channels.findChannel("Y")) return Refuse("no R, G and B channels and no Y channel");
			for (const char* name : { "R", "G", "B", "Y" })
			{
				const Imf::Channel* channel = channels.findChannel(name);
				if (channel && (channel->xSampling != 1 || channel->ySampling != 1))
				{
					return Refuse(std::string("channel ") + name + " is sub-sampled");
				}
			}
			if (!file.isComplete()) return Refuse("the file ends early (truncated)");
			if (!out.begin(uint32_t(width), uint32_t(height))) return false;

			const size_t rowFloats = size_t(width) * 3;
			std::vector<float> band(rowFloats * kBandRows);
			const size_t xStride = 3 * sizeof(float), yStride = rowFloats * sizeof(float);
			for (int64_t top = 0; top < height; top += kBandRows)
			{
				const int rows = int(std::min<int64_t>(kBandRows, height - top));
				const int fileTop = int(window.min.y + top);
				// The library addresses a slice by file coordinates: the base is where pixel (0, 0) would be. Computed
				// on integers, since it lies outside the buffer.
				const auto base = [&](int channel) {
					return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(band.data()) + channel * sizeof(float)
						- uintptr_t(intptr_t(window.min.x) * intptr_t(xStride) + intptr_t(fileTop) * intptr_t(yStride)));
				};
				const auto slice = [&](int channel) { return Imf::Slice(Imf::FLOAT, base(channel), xStride, yStride, 1, 1, 0.0); };
				Imf::FrameBuffer frame;
				if (rgb)
				{
					frame.insert("R", slice(0));
					frame.insert("G", slice(1));
					frame.insert("B", slice(2));
				}
				else
				{
					frame.insert("Y", slice(0));	// copied to G and B below
				}
				file.setFrameBuffer(frame);
				file.readPixels(fileTop, fileTop + rows - 1);
				if (!rgb)
				{
					for (size_t i = 0; i < rowFloats * size_t(rows); i += 3) band[i + 1] = band[i + 2] = band[i];
				}
				out.rows(uint32_t(top), uint32_t(rows), band.data());
			}
			return true;
		}
	}

	bool ReadOpenEXR(IReader& reader, IFloatRows& out)
	{
		try
		{
			return Read(reader, out);
		}
		catch (const std::bad_alloc&)
		{
			return Refuse("out of memory");
		}
		catch (const std::exception& e)
		{
			return Refuse(e.what());
		}
		catch (...)
		{
			return Refuse("the library failed");
		}
	}
}
