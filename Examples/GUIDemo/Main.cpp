// GUIDemo: the cube-map tool's GUI window ("メニュー": the size slider, its text, the export button) placed as the
// tool places it, 4 pixels from the client's bottom-right corner. Each frame it sets the text to 2 to the power of
// the slider's value when the slider changed, and logs at the app level every push of the button, every change of
// the slider with its value, and the window's rectangle whenever it moved. With KELVO_GUIDEMO_CHURN=1 it also makes
// and drops a texture every frame, which the engine's resource churn guard stops after 30 frames. The S key saves
// the frame as Print Screen does (Screenshot/ under the start folder), for desktops whose server keeps Print.
// Threads: Main runs on the application thread.
#include <cstdlib>
#include <string>
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "Core/Interfaces/IKelvoWindow.hpp"
#include "Core/KelvoEngine.hpp"
#include "Engine/EngineMain.hpp"
#include "Engine/System.hpp"
#include "GUI/GUI.hpp"
#include "Graphics/Texture.hpp"
#include "Image/Image.hpp"
#include "Window/Input.hpp"

namespace
{
	using namespace kvo;

	String RectText(const Rect2& r)
	{
		return u"GUIDemo: rect " + ToString(r.x) + u" " + ToString(r.y) + u" " + ToString(r.width) + u" " + ToString(r.height);
	}

	void Main()
	{
		GUI gui;
		gui.setTitle(u"メニュー");
		gui.add(u"sltwo", GUISlider::Create(5, 12, 10));
		gui.addln(u"txpx", GUIText::Create(u"1024"));
		gui.style().width = 200;
		gui.addln(u"btmake", GUIButton::Create(u".dds出力"));
		const Rect2 start = gui.getRect();
		const Size2 client = KelvoEngine::GetWindow()->getState()->clientSize;
		gui.setPos({ client.width - 4 - start.width, client.height - 4 - start.height });

		const auto slider = gui.slider(u"sltwo");
		const auto text = gui.text(u"txpx");
		const auto button = gui.button(u"btmake");
		const char* churnSwitch = std::getenv("KELVO_GUIDEMO_CHURN");
		const bool churn = churnSwitch && std::string(churnSwitch) == "1";
		Rect2 last = gui.getRect();
		Log::Write(LogLevel::App, RectText(last));
		while (System::Update())
		{
			if (button->pushed) Log::Write(LogLevel::App, u"GUIDemo: btmake pushed");
			if (slider->hasChanged)
			{
				const int32_t v = slider->valueInt();
				text->text = ToString(int64_t(1) << v);
				Log::Write(LogLevel::App, u"GUIDemo: sltwo " + ToString(v) + u" txpx " + text->text);
			}
			const Rect2 now = gui.getRect();
			if (!(now == last)) Log::Write(LogLevel::App, RectText(now));
			last = now;
			if (Key(0x53).clicked()) KelvoEngine::GetGraphics()->requestScreenshot(String());
			if (churn)
			{
				const Texture dropped(Image(4, 4, Color(255, 0, 0, 255)));
			}
		}
	}
}

int main(int argc, char** argv)
{
	return kvo::RunEngine(argc, argv, &Main);
}
