// The drag-and-drop service and its application functions.
#include "Dragdrop.hpp"
#include <utility>
#include "Base/FileSystem.hpp"
#include "Core/KelvoEngine.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/WindowThreadCalls.hpp"

namespace kvo
{
	bool CDragdrop::init(const NativeWindowHandle window)
	{
		m_window = window;
		return true;
	}

	void CDragdrop::setAccept(const bool accept)
	{
		// m_accepting starts true and CWindow::create asks for drops as well, so a first
		// setAccept(true) returns here without calling the window.
		if (accept == m_accepting) return;
		m_accepting = accept;
		if (plat::Desktop::Exists())
		{
			plat::WindowThreadCalls::run([accept] { plat::Desktop::Get().window().acceptDrops(accept); });
		}
		// Switching off discards paths not yet taken, but the last drop point stays readable
		// through getPos.
		if (!accept)
		{
			std::lock_guard lock(m_mutex);
			m_paths.clear();
		}
	}

	bool CDragdrop::hasItems() const
	{
		std::lock_guard lock(m_mutex);
		return !m_paths.empty();
	}

	std::vector<String> CDragdrop::takeItems()
	{
		std::lock_guard lock(m_mutex);
		// The exchange leaves an empty list, so a second call returns nothing until another drop;
		// m_dropPos is untouched, so getPos still works afterwards.
		return std::exchange(m_paths, {});
	}

	Point2 CDragdrop::getPos() const
	{
		std::lock_guard lock(m_mutex);
		return m_dropPos;
	}

	std::vector<String> CDragdrop::takeDrop(Point2& pos)
	{
		// Separate getPos and takeItems calls could straddle a new drop and pair one drop's point
		// with another's paths.
		std::lock_guard lock(m_mutex);
		pos = m_dropPos;
		return std::exchange(m_paths, {});
	}

	void CDragdrop::onDrop(const std::vector<String>& paths, const int32_t x, const int32_t y)
	{
		// An empty list leaves the earlier paths and point as they were.
		if (paths.empty()) return;
		// Full paths are made before the lock: a drop of many files must not hold up takeItems.
		std::vector<String> full;
		full.reserve(paths.size());
		for (const String& path : paths) full.push_back(FileSystem::FullPath(path));
		std::lock_guard lock(m_mutex);
		m_paths = std::move(full);
		m_dropPos = { x, y };
	}

	namespace Dragdrop
	{
		// These wrappers use the service pointer unchecked, so call them only while the service
		// exists.
		void AcceptFiles(const bool accept) { KelvoEngine::GetDragdrop()->setAccept(accept); }
		bool HasItems() { return KelvoEngine::GetDragdrop()->hasItems(); }
		std::vector<String> GetFilePaths() { return KelvoEngine::GetDragdrop()->takeItems(); }
		Point2 GetPos() { return KelvoEngine::GetDragdrop()->getPos(); }
		std::vector<String> TakeDrop(Point2& pos) { return KelvoEngine::GetDragdrop()->takeDrop(pos); }
	}

	ServicePtr<IKelvoDragdrop> KelvoEngine::CreateDragdrop() { return MakeService<CDragdrop>{}; }
}
