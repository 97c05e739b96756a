// The dialog service's interface: the open, save, colour, folder and font dialogs, run on the window thread at the
// notifier's request; the outcome stays in the service for the requester.
#pragma once

#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	class IKelvoDialog
	{
	public:
		virtual ~IKelvoDialog() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Window thread (notifier): each runs its dialog and leaves the outcome in the service.
		virtual void runOpen() = 0;
		virtual void runSave() = 0;
		virtual void runColor() = 0;
		virtual void runFolder() = 0;
		virtual void runFont() = 0;
	};
}
