// The notifier's interface: one request at a time handed from the application thread to the window thread through
// three process-wide atomic words, and the request kinds.
#pragma once

#include <cstdint>
#include <optional>

namespace kvo
{
	enum class NotifierRequest : int32_t
	{
		None = 0,
		CloseSplash = 1,
		OpenFile = 2,
		SaveFile = 3,
		ChooseColor = 4,
		BrowseFolder = 5,
		ChooseFont = 6,
		OpenWebcam = 7,
		MessageBox = 8,
	};

	class IKelvoNotifier
	{
	public:
		virtual ~IKelvoNotifier() = default;
		// Requester: kind, then result 1, then pending 1.
		virtual void post(NotifierRequest kind) = 0;
		// Window thread: the pending kind, None when idle.
		virtual NotifierRequest current() const = 0;
		// Window thread: kind 0, then the result word, then pending 0.
		virtual void complete(int32_t result) = 0;
		// Requester: empty while the request is pending.
		virtual std::optional<int32_t> result() const = 0;
		// Requester: sleeps for at most maxMs, waking as soon as the window thread completes the request.
		virtual void waitForResult(uint32_t maxMs) const = 0;
	};
}
