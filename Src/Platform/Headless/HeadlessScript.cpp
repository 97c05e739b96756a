// The script's action table, its parser and its syntax text.
//   [SECTION] argument words
//   [SECTION] action table
//   [SECTION] loading and running
#include "HeadlessScript.hpp"
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include "HeadlessDesktop.hpp"
#include "Platform/Module.hpp"

namespace kvo::plat
{
	namespace
	{
		using Args = std::vector<std::string>;

		// [SECTION] argument words

		bool ParseInt(const std::string& word, int32_t& value)
		{
			char* end = nullptr;
			// Base 0 lets the prefix choose: "10" is 10, "0x10" is 16 and "010" is 8.
			const long v = std::strtol(word.c_str(), &end, 0);
			// The whole word must be used up, so "12px" is refused. An empty word needs its own
			// test, because strtol then stops at the terminator just as it does after a good
			// number.
			if (word.empty() || *end != '\0') return false;
			value = static_cast<int32_t>(v);
			return true;
		}

		// Every word from `first` on as an integer.
		template <size_t N>
		bool Ints(const Args& args, int32_t (&values)[N], const size_t first = 0)
		{
			for (size_t i = 0; i < N; ++i)
			{
				// Reads exactly N words and ignores what follows, which lets "drop" take its two
				// coordinates and leave the paths. On failure the values read so far stay written,
				// so callers must not use them.
				if (first + i >= args.size() || !ParseInt(args[first + i], values[i])) return false;
			}
			return true;
		}

		// The optional direction word of key and button: down, up, or both when absent.
		bool Press(const Args& args, const std::function<void(bool)>& push)
		{
			// One word means a full press, down before up. The table's limit of one or two
			// arguments is what makes args[1] valid below.
			if (args.size() == 1)
			{
				push(true);
				push(false);
				return true;
			}
			// Checked before anything is pushed, so a misspelt direction injects nothing.
			if (args[1] != "down" && args[1] != "up") return false;
			push(args[1] == "down");
			return true;
		}

		// Its address is what "fail-symbol" installs in place of a module's entry point.
		int ReturnMinusOne() { return -1; }

		// A path answer of a dialog; the word "cancel" cancels.
		std::optional<String> PathAnswer(const std::string& word)
		{
			// The bare word is reserved, so a file with just that name has to be written with a
			// directory, as in "./cancel".
			if (word == "cancel") return std::nullopt;
			return FromUTF8(word);
		}

		// [SECTION] action table

		struct Action
		{
			const char* name;
			// Both limits count the words after the action's name; neither the frame number nor
			// the name is included.
			size_t minArgs;
			size_t maxArgs;        // kAny: no limit
			const char* arguments;
			const char* meaning;
			// The lambdas capture nothing and so convert to plain function pointers. Each may rely
			// on the count lying within the limits, because Run checks that first, but must check
			// the contents itself.
			bool (*run)(HeadlessControl& control, const Args& args);   // false when the arguments are refused
		};

		// The largest size_t, so the ordinary "count <= maxArgs" test holds for every count and
		// needs no special case.
		constexpr size_t kAny = ~size_t{ 0 };

		// Lookup, count check and help text all read this table, so a new action needs only a new
		// row. Names must differ: Find returns the first match.
		const Action kActions[] = {
			{ "key", 1, 2, "<vk> [down|up]", "key press (down and up when no direction is given); vk decimal or 0x hex",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[1];
					// The key code is parsed first, so a bad number stops the action before Press
					// can push anything.
					return Ints(a, v) && Press(a, [&](const bool down) { c.pushKey(v[0], down); });
				} },
			{ "char", 1, 1, "<unit>", "one character code unit",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[1];
					if (!Ints(a, v)) return false;
					// One UTF-16 unit per line: a character beyond U+FFFF takes two, for instance
					// 0xD83D and then 0xDE00 for U+1F600.
					c.pushChar(static_cast<char16_t>(v[0]));
					return true;
				} },
			{ "button", 1, 2, "<vk> [down|up]", "mouse button (1 left, 2 right, 4 middle)",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[1];
					return Ints(a, v) && Press(a, [&](const bool down) { c.pushButton(v[0], down); });
				} },
			{ "close", 0, 0, "", "the window manager's close request",
				[](HeadlessControl& c, const Args&) { c.pushClose(); return true; } },
			{ "focus-lost", 0, 0, "", "the window lost the focus",
				[](HeadlessControl& c, const Args&) { c.pushFocus(false); return true; } },
			{ "focus-gained", 0, 0, "", "the window gained the focus",
				[](HeadlessControl& c, const Args&) { c.pushFocus(true); return true; } },
			{ "resize", 2, 2, "<width> <height>", "the user resized the client area",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[2];
					if (!Ints(a, v)) return false;
					c.pushResize(v[0], v[1]);
					return true;
				} },
			{ "drop", 3, kAny, "<x> <y> <path>...", "files dropped at that client point",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[2];
					if (!Ints(a, v)) return false;
					std::vector<String> paths;
					// Starts behind the two coordinates; the minimum of three arguments guarantees
					// at least one path.
					for (size_t i = 2; i < a.size(); ++i) paths.push_back(FromUTF8(a[i]));
					c.pushDrop(std::move(paths), v[0], v[1]);
					return true;
				} },
			{ "wheel", 1, 1, "<n>", "wheel notches (+1 toward the user)",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[1];
					if (!Ints(a, v)) return false;
					c.pushWheel(v[0]);
					return true;
				} },
			{ "wheel-h", 1, 1, "<n>", "horizontal wheel notches (+1 to the right)",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[1];
					if (!Ints(a, v)) return false;
					c.pushWheelH(v[0]);
					return true;
				} },
			{ "display-change", 0, 0, "", "the display settings changed",
				[](HeadlessControl& c, const Args&) { c.pushDisplayChange(); return true; } },
			{ "device-change", 0, 0, "", "a device was plugged in or out",
				[](HeadlessControl& c, const Args&) { c.pushDeviceChange(); return true; } },
			{ "ime-start", 0, 0, "", "an input method starts a composition",
				[](HeadlessControl& c, const Args&) { c.pushImeStart(); return true; } },
			{ "pointer", 2, 2, "<x> <y>", "the pointer's screen position",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[2];
					if (!Ints(a, v)) return false;
					c.setPointer(v[0], v[1]);
					return true;
				} },
			{ "screen", 2, 2, "<w> <h>", "screen size (the work area becomes the whole screen)",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[2];
					if (!Ints(a, v)) return false;
					c.setScreen(v[0], v[1]);
					return true;
				} },
			{ "workarea", 4, 4, "<x> <y> <w> <h>", "the screen less its panels and docks",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[4];
					if (!Ints(a, v)) return false;
					c.setWorkArea({ v[0], v[1], v[2], v[3] });
					return true;
				} },
			{ "extents", 5, 5, "<kind> <left> <top> <right> <bottom>", "frame of kind 3 (standard) or 7 (sizeable)",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[5];
					// The kind is checked before the cast, so only these two values are turned
					// into a WindowType.
					if (!Ints(a, v) || (v[0] != 3 && v[0] != 7)) return false;
					c.setFrameExtents(static_cast<WindowType>(v[0]), { v[1], v[2], v[3], v[4] });
					return true;
				} },
			{ "modes", 0, kAny, "<w>x<h>@<hz>... | none", "the display's full-screen modes (none: no mode at all)",
				[](HeadlessControl& c, const Args& a) {
					std::vector<DisplayMode> modes;
					for (const std::string& word : a)
					{
						// Skipping the word leaves the list empty, so "modes none" and "modes"
						// without arguments both set no modes.
						if (word == "none") continue;
						DisplayMode mode;
						// All three numbers are needed, as in 640x480@60. One bad word refuses the
						// whole line before setDisplayModes is reached, so the earlier list stays.
						if (std::sscanf(word.c_str(), "%dx%d@%d", &mode.width, &mode.height, &mode.refreshHz) != 3) return false;
						modes.push_back(mode);
					}
					c.setDisplayModes(std::move(modes));
					return true;
				} },
			{ "answer-messagebox", 1, 1, "<n>", "the next message box returns n",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[1];
					if (!Ints(a, v)) return false;
					c.answerMessageBox(v[0]);
					return true;
				} },
			{ "answer-open", 1, 1, "<path>|cancel", "the next open-file dialog chooses path (or is cancelled)",
				[](HeadlessControl& c, const Args& a) { c.answerOpen(PathAnswer(a[0])); return true; } },
			{ "answer-save", 1, 1, "<path>|cancel", "the next save-file dialog is given path (or is cancelled)",
				[](HeadlessControl& c, const Args& a) { c.answerSave(PathAnswer(a[0])); return true; } },
			{ "answer-folder", 1, 1, "<path>|cancel", "the next folder dialog chooses path (or is cancelled)",
				[](HeadlessControl& c, const Args& a) { c.answerFolder(PathAnswer(a[0])); return true; } },
			{ "answer-color", 1, 3, "<r> <g> <b> | cancel", "the next colour dialog chooses that colour (or is cancelled)",
				[](HeadlessControl& c, const Args& a) {
					// A single word can only be "cancel"; the comma expression queues the cancel
					// and then yields true. Two words pass the count check but fail in Ints, which
					// needs three.
					if (a.size() == 1) return a[0] == "cancel" && (c.answerColor(std::nullopt), true);
					int32_t v[3];
					if (!Ints(a, v)) return false;
					// Red goes into the lowest byte: 255 128 0 gives 0x0080FF. Each part is cut to
					// eight bits, so 256 counts as 0.
					c.answerColor(static_cast<uint32_t>((v[0] & 0xFF) | (v[1] & 0xFF) << 8 | (v[2] & 0xFF) << 16));
					return true;
				} },
			{ "clipboard-text", 1, 1, "<text>", "another program puts that text on the clipboard",
				[](HeadlessControl& c, const Args& a) { c.offerClipboard(FromUTF8(a[0]), std::nullopt, std::nullopt); return true; } },
			{ "clock-step", 1, 1, "<ms>", "frame-level time (fades, effects) moves on by exactly ms at each frame's end",
				[](HeadlessControl& c, const Args& a) {
					int32_t v[1];
					// A negative step is refused before the cast, which would turn -1 into
					// 4294967295 milliseconds.
					if (!Ints(a, v) || v[0] < 0) return false;
					c.setClockStep(static_cast<uint32_t>(v[0]));
					return true;
				} },
			{ "hide-module", 1, 1, "<name>", "the module loader finds nothing under that name",
				[](HeadlessControl&, const Args& a) { Module::Hide(FromUTF8(a[0])); return true; } },
			{ "fail-symbol", 2, 2, "<name> <entry>", "the entry point of that module becomes a function returning -1",
				[](HeadlessControl&, const Args& a) {
					Module::OverrideSymbol(FromUTF8(a[0]), a[1], reinterpret_cast<void*>(&ReturnMinusOne));
					return true;
				} },
		};

		const Action* Find(const std::string& name)
		{
			for (const Action& action : kActions)
			{
				if (name == action.name) return &action;
			}
			return nullptr;
		}

		std::string SyntaxLine(const Action& action)
		{
			std::string line = std::string("  ") + action.name;
			if (*action.arguments) line += std::string(" ") + action.arguments;
			// Meanings line up in column 44. A longer left part, or one of exactly 44 characters,
			// gets two blanks instead, so the columns never run together.
			if (line.size() < 44) line.resize(44, ' ');
			else line += "  ";
			return line + action.meaning + "\n";
		}

		// Known action with an argument count it takes.
		bool Fits(const std::vector<std::string>& words)
		{
			// Needs at least the action's name in words. For "key 0x41 down" the count is 2, which
			// lies within that row's 1 to 2. The contents of the arguments are not looked at.
			const Action* action = Find(words[0]);
			const size_t count = words.size() - 1;
			return action && count >= action->minArgs && count <= action->maxArgs;
		}

		bool Run(const std::vector<std::string>& words, HeadlessControl& control)
		{
			// Checking first also guarantees that Find below does not return null.
			if (!Fits(words)) return false;
			return Find(words[0])->run(control, Args(words.begin() + 1, words.end()));
		}

		void Complain(const std::string& where, const std::string& action)
		{
			std::fprintf(stderr, "headless script %s: unknown or malformed action %s\n", where.c_str(), action.c_str());
			// A known action with bad arguments gets just its own syntax line; an unknown name
			// gets the whole list.
			const Action* known = Find(action);
			const std::string syntax = known ? SyntaxLine(*known) : HeadlessScript::Syntax();
			std::fprintf(stderr, "%s", syntax.c_str());
		}
	}

	// [SECTION] loading and running

	std::string HeadlessScript::Syntax()
	{
		std::string text = "<frame> <action> <arguments...>, one per line; '#' starts a comment. Actions:\n";
		for (const Action& action : kActions) text += SyntaxLine(action);
		return text;
	}

	bool HeadlessScript::load(const std::string& text, HeadlessControl& control)
	{
		std::istringstream lines(text);
		std::string line;
		int number = 0;
		bool ok = true;
		while (std::getline(lines, line))
		{
			++number;
			// Cuts at the first '#' wherever it stands, even inside a word, so an argument cannot
			// contain one.
			if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
			std::istringstream wordStream(line);
			std::vector<std::string> words;
			// Words split at white space and there is no quoting: a path with a blank in it
			// arrives as two words.
			for (std::string w; wordStream >> w;) words.push_back(w);
			// Blank and comment-only lines are skipped but were already counted, so reported line
			// numbers match the text.
			if (words.empty()) continue;
			int32_t frame = 0;
			if (words.size() < 2 || !ParseInt(words[0], frame) || frame < 0)
			{
				std::fprintf(stderr, "headless script line %d: expected \"<frame> <action> ...\"\n", number);
				// A bad line is reported and passed over; the lines after it are still loaded or
				// run, and only the final result tells of the failure.
				ok = false;
				continue;
			}
			// From here on words[0] is the action, as Fits, Run and Complain expect.
			words.erase(words.begin());
			// Frame 0 runs now and so has its arguments fully checked. Later lines are checked for
			// name and count only: "5 resize a b" is accepted here and reported when frame 5 runs.
			const bool good = frame == 0 ? Run(words, control) : Fits(words);
			if (!good)
			{
				Complain("line " + std::to_string(number), words[0]);
				ok = false;
				continue;
			}
			if (frame != 0)
			{
				std::lock_guard lock(m_mutex);
				m_lines.push_back({ static_cast<uint32_t>(frame), std::move(words) });
			}
		}
		return ok;
	}

	bool HeadlessScript::runFrame(const uint32_t frame, HeadlessControl& control)
	{
		// The due lines are copied, in script order, so that the actions run without m_mutex held.
		// They also stay in m_lines, so passing the same frame number again would run them again.
		std::vector<std::vector<std::string>> due;
		{
			std::lock_guard lock(m_mutex);
			for (const Line& line : m_lines)
			{
				if (line.frame == frame) due.push_back(line.words);
			}
		}
		for (const auto& words : due)
		{
			if (!Run(words, control)) Complain("frame " + std::to_string(frame), words[0]);
		}
		// Tells whether the frame had lines, not whether they succeeded; onFrameEnd uses it to
		// decide on the flush.
		return !due.empty();
	}
}
