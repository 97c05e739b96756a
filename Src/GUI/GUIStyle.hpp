// The styles of GUI windows and widgets, with their defaults. A window copies its GUIStyle, each widget its
// WidgetStyle; the application may change a window's style at any time through kvo::GUI::style.
// Threads: the application thread.
#pragma once

#include <cstdint>
#include <optional>
#include "GUI/GUIFont.hpp"
#include "Graphics/Texture.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	// Four sides in the order top, right, bottom, left.
	struct GUISpacing
	{
		int32_t top = 0;
		int32_t right = 0;
		int32_t bottom = 0;
		int32_t left = 0;
	};

	struct GUIBackground
	{
		std::optional<Texture> texture;
		std::optional<Color> color = Color(242, 242, 242, 255);
		// 0 cropped, 1 scaled across, 2 scaled down, 3 resized, 4 tiled across, 5 tiled down, 6 tiled over the
		// window (unset, and values outside 0..6, draw as 6).
		std::optional<int32_t> textureMode;
	};

	// The GUI's own font (the service's defaultFont: size 11 of the medium typeface); the null font before the
	// service has started.
	Font DefaultGUIFont();

	struct GUIStyle
	{
		GUISpacing padding{ 10, 10, 10, 10 };
		GUIBackground background;
		// Fixed outer width; unset follows the widgets.
		std::optional<int32_t> width;
		std::optional<Color> borderColor = Color(90, 90, 90, 70);
		std::optional<ColorF> shadowColor = ColorF(0, 0, 0, 0.6);
		// 0 or less: square corners.
		double borderRadius = 8.0;
		Font font = DefaultGUIFont();
		// Windows are updated and drawn in ascending order; equal values in creation order.
		int32_t drawOrder = 0;
		bool showTitle = false;
		bool movable = true;
		bool enabled = true;
		bool visible = true;
		bool showBoxModel = false;
	};

	struct WidgetStyle
	{
		// Negative paddings count as 0; margins are used as they are.
		GUISpacing padding{ 0, 0, 0, 0 };
		GUISpacing margin{ 5, 5, 5, 5 };
		// GUIText: 0 left, 1 right, 2 centre.
		std::optional<int32_t> alignment;
		// Carried for widgets of other kinds; none of the four widgets draws it.
		std::optional<Texture> backgroundTexture;
		// GUIText: fill of the content box.
		std::optional<Color> backgroundColor;
		// Carried and copied; read by none of the four widgets.
		std::optional<int32_t> reserved;
		// Fixed content width of a text or button.
		std::optional<int32_t> width;
		// Unset: black.
		std::optional<Color> textColor;
		Font font = DefaultGUIFont();
	};
}
