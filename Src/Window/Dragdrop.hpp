// The drag-and-drop service: the paths of files dropped on the main window, full and with forward slashes, kept whole
// whatever their length, and the client point of the drop. A drop replaces a list not taken yet; a drop without files
// (text or web links only) never reaches the service; a folder passes as a path.
// Threads: onDrop on the window thread; the rest on the application thread. One lock guards paths and point.
#pragma once

#include <atomic>
#include <mutex>
#include "Core/Interfaces/IKelvoDragdrop.hpp"

namespace kvo
{
	class CDragdrop : public IKelvoDragdrop
	{
	public:
		bool init(NativeWindowHandle window) override;
		bool isAccepting() const override { return m_accepting; }
		void setAccept(bool accept) override;
		bool hasItems() const override;
		std::vector<String> takeItems() override;
		Point2 getPos() const override;
		std::vector<String> takeDrop(Point2& pos) override;
		void onDrop(const std::vector<String>& paths, int32_t x, int32_t y) override;

	private:
		NativeWindowHandle m_window = 0;
		mutable std::mutex m_mutex;
		std::vector<String> m_paths;
		Point2 m_dropPos;
		std::atomic<bool> m_accepting{ true };
	};

	namespace Dragdrop
	{
		void AcceptFiles(bool accept);
		bool HasItems();
		std::vector<String> GetFilePaths();
		Point2 GetPos();
		// The waiting paths (emptying the list) and their drop point, taken under one lock.
		std::vector<String> TakeDrop(Point2& pos);
	}
}
