// The log service's interface: the HTML log page that Log::Write reaches once the process entry made it the
// log target. Any thread.
#pragma once

#include <cstdint>
#include "Base/Log.hpp"
#include "Base/String.hpp"

namespace kvo
{
	class Image;

	class IKelvoLogger : public ILogTarget
	{
	public:
		~IKelvoLogger() override = default;
		virtual bool init() = 0;
		void write(int32_t level, const String& text) override = 0;
		virtual void writeImage(int32_t level, const String& text, const Image& image) = 0;
		void writeRaw(const String& text) override = 0;
		void writeOnce(int32_t level, const String& text, uint32_t identifier) override = 0;
	};
}
