// kvo::Font and DrawableString over the font service. Application thread.
#include "Text/Font.hpp"

#include "Core/Interfaces/IKelvoProfiler.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		// Forwards font and text operations to the engine's font service, which is looked up anew
		// at each use. A Font carries only a handle with the service's ID, and a DrawableString
		// pairs a Font with its text. The centring methods measure through region first and then
		// pass a top-left position to draw or write. While there is no service, calls return
		// fallback values instead of failing.
		IKelvoFont* Service() { return KelvoEngine::GetFont(); }
	}

	Font::Font()
		: m_handle(Handle::Make(0))
	{
	}

	Font::Font(const int32_t size, const String& typeface, const FontStyle style)
		: m_handle(Handle::Make(Service() ? Service()->create(typeface, size, style) : 0))
	{
		// One creation for the churn guard, whether or not it succeeded.
		if (IKelvoProfiler* profiler = KelvoEngine::GetProfiler()) profiler->countCreation();
	}

	Font Font::FromID(const uint32_t id)
	{
		// Starts from the null font and replaces its handle, so adopting an ID does not add to the
		// profiler's creation count.
		Font font;
		font.m_handle = Handle::Make(id);
		return font;
	}

	int32_t Font::height() const { return Service() ? Service()->height(id()) : 0; }
	String Font::name() const { return Service() ? Service()->name(id()) : String(); }
	int32_t Font::size() const { return Service() ? Service()->size(id()) : 0; }
	FontStyle Font::style() const { return Service() ? Service()->style(id()) : FontStyle::Regular; }

	DrawableString Font::operator()(const String& text) const { return DrawableString(*this, text); }

	RectF DrawableString::draw(const double x, const double y, const Color& color, const double lineHeight) const
	{
		return Service() ? Service()->draw(m_font.id(), m_text, x, y, color, lineHeight) : RectF{ x, y, 0, 0 };
	}

	RectF DrawableString::drawAt(const double x, const double y, const Color& color, const double lineHeight) const
	{
		// Measured with the same line height as the draw, or multi-line text would sit off centre.
		const Rect2 r = region({}, lineHeight);
		return draw(x - r.width / 2, y - r.height / 2, color, lineHeight);
	}

	RectF DrawableString::drawCenter(const double y, const Color& color, const double lineHeight) const
	{
		const IKelvoWindow* window = KelvoEngine::GetWindow();
		// Without a window or its state the width counts as 0, which centres the text on x = 0.
		const int32_t clientWidth = window && window->getState() ? window->getState()->clientSize.width : 0;
		const Rect2 r = region({}, lineHeight);
		// Multiplying by 0.5 keeps the half pixel that drawAt drops: a 1280 client width and a
		// text 101 wide give x = 589.5.
		return draw((clientWidth - r.width) * 0.5, y, color, lineHeight);
	}

	Rect2 DrawableString::region(const Point2 pos, const double lineHeight) const
	{
		Rect2 r = Service() ? Service()->region(m_font.id(), m_text, lineHeight) : Rect2{};
		// Added to the box's own origin, so any offset the service reports is kept.
		r.x += pos.x;
		r.y += pos.y;
		return r;
	}

	Rect2 DrawableString::write(Image& image, const Point2 pos, const Color& color, const double lineHeight) const
	{
		return Service() ? Service()->write(m_font.id(), image, m_text, pos, color, lineHeight) : Rect2{ pos.x, pos.y, 0, 0 };
	}

	Rect2 DrawableString::writeAt(Image& image, const Point2 centre, const Color& color, const double lineHeight) const
	{
		const Rect2 r = region({}, lineHeight);
		// The corner may be negative: a text 41 wide centred at x = 10 starts at 10 - 20 = -10.
		return write(image, { centre.x - r.width / 2, centre.y - r.height / 2 }, color, lineHeight);
	}
}
