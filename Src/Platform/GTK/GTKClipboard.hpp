// The system clipboard (the CLIPBOARD selection) through GtkClipboard: UTF-8 text, pictures as GdkPixbuf (alpha
// dropped on write, 255 on read; wider or taller than 8192 gives the empty picture), file lists as text/uri-list.
// Every read waits at most kWaitMs for the owner, pumping the main window meanwhile; an owner that never answers
// gives the empty result. Without a display: kind 0, empty results, writes do nothing.
// Window thread only; GTK::Iterate (called by the desktop's pump) keeps answering other programs.
#pragma once

#include <functional>
#include "Platform/Desktop.hpp"

namespace kvo::plat::GTKClipboard
{
	inline constexpr int kWaitMs = 2000;
	using Pump = std::function<bool()>;
	int32_t Kind(const Pump& pump);
	String Text(const Pump& pump);
	ClipboardPicture Picture(const Pump& pump);
	std::vector<String> Files(const Pump& pump);
	void SetText(const String& text);
	void SetPicture(const ClipboardPicture& picture);
	void Clear();
	// Runs GTK's pending events (answers to other programs' clipboard requests) when GTK is running.
	void Iterate();
}
