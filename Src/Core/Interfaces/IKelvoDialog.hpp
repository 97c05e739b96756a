// The dialog service's interface: the open, save, colour, folder and font dialogs. The application thread asks
// (get*), which posts the notifier request and waits; the window thread runs the dialog (run*) when it serves the
// request. An empty optional means cancelled, closed or not shown.
#pragma once

#include <cstdint>
#include <optional>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoFont.hpp"
#include "Core/NativeWindowHandle.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	// The font dialog answers with FontStyle Regular, Bold, Italic or BoldItalic (Core/Interfaces/IKelvoFont.hpp).
	struct FontChoice
	{
		String name;
		int32_t size = 0;   // points
		FontStyle style = FontStyle::Regular;
	};

	class IKelvoDialog
	{
	public:
		virtual ~IKelvoDialog() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Filter strings: description "\n" pattern "\n" per filter, then one more "\n".
		virtual void runOpen() = 0;
		virtual std::optional<String> getOpen(const String& title, const String& filter, const String& defaultPath) = 0;
		virtual void runSave() = 0;
		virtual std::optional<String> getSave(const String& title, const String& filter, const String& defaultPath) = 0;
		virtual void runColor() = 0;
		virtual std::optional<Color> getColor() = 0;
		virtual void runFolder() = 0;
		virtual std::optional<String> getFolder(const String& defaultPath) = 0;
		virtual void runFont() = 0;
		virtual std::optional<FontChoice> getFont() = 0;
	};
}
