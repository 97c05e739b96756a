// The cursor service's interface: which system cursor shows over the client area, or none while the engine draws a
// picture of its own at the pointer. Started last of all services with the main window's handle.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include "Base/Geometry.hpp"
#include "Core/NativeWindowHandle.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	namespace CursorKind
	{
		inline constexpr int32_t Arrow = 0, Hand = 1, Custom = 2;
	}

	// The custom kind's picture: a texture region (Graphics/Texture.hpp), or any value that draws itself with
	// `bool draw(double x, double y, const Color& color) const` at its top-left (x, y). The cursor service lives
	// below the graphics library, so it keeps the region behind this one call instead of naming its type: the
	// region is wrapped where it is assigned, in code that knows it. Copies share the wrapped region (a texture
	// region's copies share their texture anyway). Empty at start; an empty picture draws nothing.
	class CursorPicture
	{
	public:
		CursorPicture() = default;

		template <class Region>
			requires(!std::same_as<std::remove_cvref_t<Region>, CursorPicture>) && requires(const Region& r) {
				{ r.draw(0.0, 0.0, Color()) } -> std::convertible_to<bool>;
			}
		CursorPicture(Region region)
			: m_picture(std::make_shared<const Held<Region>>(std::move(region)))
		{
		}

		bool isEmpty() const { return !m_picture; }
		// False when empty or when the batcher dropped the draw.
		bool draw(double x, double y, const Color& color) const { return m_picture && m_picture->draw(x, y, color); }

	private:
		struct Drawable
		{
			virtual ~Drawable() = default;
			virtual bool draw(double x, double y, const Color& color) const = 0;
		};
		template <class Region>
		struct Held final : Drawable
		{
			explicit Held(Region r) : region(std::move(r)) {}
			bool draw(double x, double y, const Color& color) const override { return region.draw(x, y, color); }
			Region region;
		};
		std::shared_ptr<const Drawable> m_picture;
	};

	// kind: 0 arrow, 1 hand, 2 custom (drawn by the engine), anything else no cursor at all. region is the custom
	// kind's picture; hotSpot is the picture's point that sits on the pointer.
	struct CursorStyle
	{
		int32_t kind = CursorKind::Arrow;
		CursorPicture region;
		Point2 hotSpot;
	};

	class IKelvoCursor
	{
	public:
		virtual ~IKelvoCursor() = default;
		// Window thread: keeps the handle; the arrow shows.
		virtual bool init(NativeWindowHandle window) = 0;
		// Application thread: only while the window is focused.
		virtual void setPos(const Point2& client) = 0;
		virtual CursorStyle getStyle() const = 0;
		// Application thread: replaces the whole record; a new kind applies on the window thread.
		virtual void setStyle(const CursorStyle& style) = 0;
		// Window procedure: the pointer entered the client area (or the kind changed); the kind applies again.
		virtual void onSetCursor() = 0;
		// Application thread, in the frame step after the GUI (default 2D state, identity mouse transform): draws
		// the custom kind's region with its top-left at Mouse::Pos - hotSpot, in white.
		virtual void draw() = 0;
	};
}
