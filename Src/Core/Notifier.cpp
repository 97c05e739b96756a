// Notifier words and the window thread's serving step.
#include "Notifier.hpp"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include "Core/Interfaces/IKelvoDialog.hpp"
#include "Core/Interfaces/IKelvoMessageBox.hpp"
#include "Core/Interfaces/IKelvoSplash.hpp"
#include "Core/Interfaces/IKelvoWebcam.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		std::atomic<int32_t> s_pending{ 0 };
		std::atomic<int32_t> s_kind{ 0 };
		std::atomic<int32_t> s_result{ 1 };
		// Wakes a requester between its polls once the request is completed: the answer is seen at once instead
		// of at the end of the poll's sleep.
		std::mutex s_wakeMutex;
		std::condition_variable s_wake;
	}

	void CNotifier::post(const NotifierRequest kind)
	{
		// The result word is reset before the request becomes visible: a window thread that serves it at once
		// would otherwise have its answer overwritten by the reset.
		s_kind.exchange(static_cast<int32_t>(kind));
		s_result.exchange(1);
		s_pending.exchange(1);
	}

	NotifierRequest CNotifier::current() const
	{
		return s_pending.load() == 1 ? static_cast<NotifierRequest>(s_kind.load()) : NotifierRequest::None;
	}

	void CNotifier::complete(const int32_t result)
	{
		s_kind.exchange(0);
		s_result.exchange(result);
		s_pending.exchange(0);
		// Taking the lock orders the clear before a requester's check under it, so its wake-up is never lost.
		{
			std::lock_guard lock(s_wakeMutex);
		}
		s_wake.notify_all();
	}

	void CNotifier::waitForResult(const uint32_t maxMs) const
	{
		std::unique_lock lock(s_wakeMutex);
		s_wake.wait_for(lock, std::chrono::milliseconds(maxMs), [] { return s_pending.load() == 0; });
	}

	std::optional<int32_t> CNotifier::result() const
	{
		if (s_pending.load() == 1)
		{
			return std::nullopt;
		}
		return s_result.load();
	}

	int32_t CNotifier::request(const NotifierRequest kind, const uint32_t pollMs)
	{
		post(kind);
		for (;;)
		{
			if (const auto r = result()) return *r;
			waitForResult(pollMs);
		}
	}

	void CNotifier::Reset()
	{
		s_pending = 0;
		s_kind = 0;
		s_result = 1;
	}

	void ServeNotifier()
	{
		IKelvoNotifier* notifier = KelvoEngine::GetNotifier();
		if (!notifier) return;
		const NotifierRequest kind = notifier->current();
		if (kind == NotifierRequest::None) return;
		int32_t result = 0;
		switch (kind)
		{
		case NotifierRequest::CloseSplash:
			if (auto* splash = KelvoEngine::GetSplash()) splash->close(true);
			break;
		case NotifierRequest::OpenFile:
			if (auto* d = KelvoEngine::GetDialog()) d->runOpen();
			break;
		case NotifierRequest::SaveFile:
			if (auto* d = KelvoEngine::GetDialog()) d->runSave();
			break;
		case NotifierRequest::ChooseColor:
			if (auto* d = KelvoEngine::GetDialog()) d->runColor();
			break;
		case NotifierRequest::BrowseFolder:
			if (auto* d = KelvoEngine::GetDialog()) d->runFolder();
			break;
		case NotifierRequest::ChooseFont:
			if (auto* d = KelvoEngine::GetDialog()) d->runFont();
			break;
		case NotifierRequest::OpenWebcam:
			if (auto* w = KelvoEngine::GetWebcam()) result = w->openCamera() ? 1 : 0;
			break;
		case NotifierRequest::MessageBox:
			if (auto* m = KelvoEngine::GetMessageBox()) result = m->run();
			break;
		default:
			break;
		}
		notifier->complete(result);
	}

	ServicePtr<IKelvoNotifier> KelvoEngine::CreateNotifier()
	{
		return MakeService<CNotifier>{};
	}
}
