// The hand-over of requests from the application thread to the window thread: three process-wide atomic words.
// One request is outstanding at a time; a second post before the first was served replaces it. complete() clears
// "pending" last, so a requester that sees it clear reads the final result.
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
	};

	class CNotifier : public IKelvoNotifier
	{
	public:
		void post(NotifierRequest kind) override;
		NotifierRequest current() const override;
		void complete(int32_t result) override;
		std::optional<int32_t> result() const override;

		// Requester side in one call: post, then poll every pollMs until the window thread answered.
		int32_t request(NotifierRequest kind, uint32_t pollMs);
		// Back to the start state (tests; a process has one set of words).
		static void Reset();
	};

	// Window thread, once per loop pass: carries out the pending request, if any, and completes it.
	void ServeNotifier();
}
