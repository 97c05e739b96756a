// The tool's on-screen message, an effect of the scene's effect group: a line of text that rises from its y by 20
// pixels a second, fades in over the first second and out over the fifth, and ends after 5 seconds. It is drawn
// centred across the window with the font asset "Small", white over a black shadow 2 pixels below.
// Threads: the application thread (the effect group's update).
#pragma once

#include <cstdint>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoEffect.hpp"

namespace app
{
	// The export's outcomes as the user reads them.
	namespace MessageText
	{
		inline const kvo::String Exported = u"出力しました";
		inline const kvo::String ExportFailed = u"出力に失敗しました";
	}

	class Message : public kvo::IEffect
	{
	public:
		static constexpr int32_t kDefaultY = 100;
		static constexpr double kSeconds = 5.0;

		explicit Message(kvo::String text, int32_t y = kDefaultY);

		// Draws the message as it stands at t seconds; false once t reaches 5.
		bool update(double t) override;

		// Opacity (0..1) and the top of the white text at t.
		struct Look
		{
			double alpha;
			int32_t top;
		};
		static Look LookAt(double t, int32_t y);

		const kvo::String& text() const { return m_text; }

	private:
		kvo::String m_text;
		int32_t m_y;
	};
}
