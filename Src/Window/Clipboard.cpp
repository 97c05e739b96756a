// The clipboard service.
#include "Clipboard.hpp"
#include <cstring>
#include "Base/FileSystem.hpp"
#include "Core/KelvoEngine.hpp"
#include "Image/Image.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo
{
	namespace
	{
		// Runs f on the window thread and comes back only once it has finished, which is why the
		// callers' lambdas can capture locals by reference. Without a desktop f is not called at
		// all, so a getter hands back the value its local started with, such as kind 0 or an empty
		// text.
		template <typename F>
		void OnWindowThread(F&& f)
		{
			if (!plat::Desktop::Exists()) return;
			plat::WindowThreadCalls::run([&] { f(plat::Desktop::Get()); });
		}
	}

	bool CClipboard::init(const NativeWindowHandle window)
	{
		m_window = window;
		return true;
	}

	int32_t CClipboard::getContentKind()
	{
		int32_t kind = 0;
		OnWindowThread([&](plat::Desktop& d) { kind = d.clipboardKind(); });
		return kind;
	}

	String CClipboard::getText()
	{
		String text;
		OnWindowThread([&](plat::Desktop& d) { text = d.clipboardText(); });
		return text;
	}

	Image CClipboard::getImage()
	{
		plat::ClipboardPicture picture;
		OnWindowThread([&](plat::Desktop& d) { picture = d.clipboardPicture(); });
		// The copy below takes its length from rgba, so the byte count must match the new image
		// exactly: 2 x 3 pixels need 24 bytes. Widening to size_t first keeps the product from
		// overflowing int32_t. A mismatch or an invalid size gives an empty image.
		if (!Image::IsValidSize(picture.width, picture.height) || picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4)
		{
			return Image();
		}
		Image image(picture.width, picture.height);
		std::memcpy(image.data(), picture.rgba.data(), picture.rgba.size());
		for (uint32_t i = 0; i < image.width() * image.height(); ++i) image.data()[i].a = 255;
		return image;
	}

	std::vector<String> CClipboard::getFilePaths()
	{
		// Cleared before the request, so paths from an earlier call cannot reappear when the
		// desktop reports no files.
		m_filePaths.clear();
		std::vector<String> files;
		OnWindowThread([&](plat::Desktop& d) { files = d.clipboardFiles(); });
		for (const String& f : files) m_filePaths.push_back(FileSystem::FullPath(f));
		return m_filePaths;
	}

	void CClipboard::setText(const String& text)
	{
		OnWindowThread([&](plat::Desktop& d) { d.setClipboardText(text); });
	}

	void CClipboard::setImage(const Image& image)
	{
		// An empty image leaves the clipboard's present content in place; emptying it takes
		// clear().
		if (image.isEmpty()) return;
		plat::ClipboardPicture picture;
		picture.width = static_cast<int32_t>(image.width());
		picture.height = static_cast<int32_t>(image.height());
		picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
		std::memcpy(picture.rgba.data(), image.data(), picture.rgba.size());
		OnWindowThread([&](plat::Desktop& d) { d.setClipboardPicture(picture); });
	}

	void CClipboard::clear()
	{
		OnWindowThread([](plat::Desktop& d) { d.clearClipboard(); });
	}

	ServicePtr<IKelvoClipboard> KelvoEngine::CreateClipboard() { return MakeService<CClipboard>{}; }
}
