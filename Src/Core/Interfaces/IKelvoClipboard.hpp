// The clipboard service's interface: text, pictures and file lists on the system clipboard. Application thread; each
// call is carried out on the window thread, which owns the desktop's clipboard.
#pragma once

#include <cstdint>
#include <vector>
#include "Base/String.hpp"
#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	class Image;

	class IKelvoClipboard
	{
	public:
		virtual ~IKelvoClipboard() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// 1 text, 2 picture, 3 file list, 0 none; text wins over the others.
		virtual int32_t getContentKind() = 0;
		virtual String getText() = 0;
		// The empty Image when there is no picture (or it is larger than an Image may be).
		virtual Image getImage() = 0;
		virtual std::vector<String> getFilePaths() = 0;
		virtual void setText(const String& text) = 0;
		virtual void setImage(const Image& image) = 0;
		virtual void clear() = 0;
	};
}
