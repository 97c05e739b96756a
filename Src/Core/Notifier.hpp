// The hand-over of requests from the application thread to the window thread: three process-wide atomic words.
// One request is outstanding at a time; a second post before the first was served replaces it. complete() clears
// "pending" last, so a requester that sees it clear reads the final result.
#pragma once

#include <cstdint>
#include <optional>
#include "Core/Interfaces/IKelvoNotifier.hpp"

namespace kvo
{
	class CNotifier : public IKelvoNotifier
	{
	public:
		void post(NotifierRequest kind) override;
		NotifierRequest current() const override;
		void complete(int32_t result) override;
		std::optional<int32_t> result() const override;
		void waitForResult(uint32_t maxMs) const override;

		// Requester side in one call: post, then poll every pollMs until the window thread answered.
		int32_t request(NotifierRequest kind, uint32_t pollMs);
		// Back to the start state (tests; a process has one set of words).
		static void Reset();
	};

	// Window thread, once per loop pass: carries out the pending request, if any, and completes it.
	void ServeNotifier();
}
