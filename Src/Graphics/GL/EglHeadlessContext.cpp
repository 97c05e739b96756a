// EGL device enumeration and surfaceless GL 4.5 core contexts.
#include "EglHeadlessContext.hpp"
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "Base/AheadTask.hpp"

namespace kvo::gpu
{
	namespace
	{
		// Lists the EGL devices once and lends out a context on one of them as an
		// EglHeadlessContext. Enumerate makes a context on each usable device to read its renderer
		// name and leaves it in the entry as the spare; Create takes the spare and the destructor
		// puts it back. s_entries and s_infos grow in step, so an index into the public list also
		// finds the private entry. s_mutex guards the lists, the flag and the spares.
		struct DeviceEntry
		{
			GpuAdapterInfo info;
			EGLDisplay display = EGL_NO_DISPLAY;
			EGLContext spare = EGL_NO_CONTEXT;   // the context made to read the description, until handed out
		};

		std::mutex s_mutex;
		bool s_enumerated = false;
		std::vector<DeviceEntry> s_entries;
		std::vector<GpuAdapterInfo> s_infos;

		// The enumeration started ahead (PrepareDevices); the first user, and the process's exit, wait for it.
		// Undone (no thread), the first user enumerates.
		AheadTask s_preparation;

		// Finds whole names in a space-separated list, so a name that is only the beginning or end
		// of a longer one does not count. A null list, as a failed query gives, has no extensions.
		bool HasExtension(const char* list, const char* name)
		{
			if (!list) return false;
			const size_t n = std::strlen(name);
			for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name))
			{
				if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
			}
			return false;
		}

		EGLContext MakeContext(EGLDisplay display)
		{
			// The bound API is a per-thread setting in EGL, and contexts are made on more than one
			// thread, so it is set before each creation.
			if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
			const EGLint attributes[] = {
				EGL_CONTEXT_MAJOR_VERSION, 4,
				EGL_CONTEXT_MINOR_VERSION, 5,
				EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
				EGL_NONE };
			return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
		}

		bool Initialise(EGLDisplay display)
		{
			EGLint major = 0, minor = 0;
			// The order matters: a display's extension string can be read only after
			// eglInitialize.
			return display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor) &&
				HasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
		}

		void Enumerate()
		{
			// Set before the checks, so a failed enumeration counts as done and the list stays
			// empty.
			s_enumerated = true;
			// Asking without a display gives the extensions of the EGL library itself, which must
			// offer the device functions used below.
			const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
			if (!HasExtension(client, "EGL_EXT_device_enumeration") || !HasExtension(client, "EGL_EXT_platform_device"))
			{
				return;
			}
			EGLint count = 0;
			if (!eglQueryDevicesEXT(0, nullptr, &count) || count <= 0) return;
			std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
			if (!eglQueryDevicesEXT(count, devices.data(), &count)) return;
			devices.resize(static_cast<size_t>(count));
			// Reading the descriptions changes this thread's current context, so the caller's is
			// noted and put back at the end.
			const EGLContext previous = eglGetCurrentContext();
			const EGLDisplay previousDisplay = eglGetCurrentDisplay();
			for (EGLDeviceEXT device : devices)
			{
				DeviceEntry entry;
				entry.info.software = HasExtension(eglQueryDeviceStringEXT(device, EGL_EXTENSIONS), "EGL_MESA_device_software");
				entry.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
				if (!Initialise(entry.display)) continue;   // a device without surfaceless contexts is of no use
				entry.spare = MakeContext(entry.display);
				if (entry.spare == EGL_NO_CONTEXT) continue;
				if (eglMakeCurrent(entry.display, EGL_NO_SURFACE, EGL_NO_SURFACE, entry.spare))
				{
					const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
					entry.info.description = renderer ? renderer : "";
					// A context can be current on one thread only. This may be the preparing
					// thread, so it lets go before another thread is handed the spare.
					eglMakeCurrent(entry.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
				}
				// A device whose context could not be made current is still listed, with an empty
				// description.
				s_entries.push_back(entry);
				s_infos.push_back(entry.info);
			}
			if (previous != EGL_NO_CONTEXT) eglMakeCurrent(previousDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
		}
	}

	bool IsSoftwareRenderer(const std::string& renderer)
	{
		return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
	}

	void ForceSoftwareDriver()
	{
		setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
	}

	void EglHeadlessContext::PrepareDevices()
	{
		s_preparation.start([] {
			std::lock_guard lock(s_mutex);
			if (!s_enumerated) Enumerate();
		});
	}

	void EglHeadlessContext::FinishPreparing()
	{
		s_preparation.wait();
	}

	const std::vector<GpuAdapterInfo>& EglHeadlessContext::Devices()
	{
		// Waits before locking: the preparing thread needs the same mutex, so waiting with it held
		// would hang.
		s_preparation.wait();
		std::lock_guard lock(s_mutex);
		if (!s_enumerated) Enumerate();
		// The reference stays usable after the lock is gone, because the list does not change
		// after its one enumeration.
		return s_infos;
	}

	std::unique_ptr<EglHeadlessContext> EglHeadlessContext::Create(const int index, std::string* error)
	{
		// Called before the lock is taken, since it locks the same non-recursive mutex.
		Devices();
		std::lock_guard lock(s_mutex);
		std::unique_ptr<EglHeadlessContext> result(new EglHeadlessContext);
		if (!s_entries.empty())
		{
			const size_t i = index < 0 ? 0 : static_cast<size_t>(index);
			if (i >= s_entries.size())
			{
				if (error) *error = "no EGL device " + std::to_string(index);
				return nullptr;
			}
			DeviceEntry& entry = s_entries[i];
			result->m_display = entry.display;
			result->m_software = entry.info.software;
			// While the first context of a device is out, there is no spare and a second user gets
			// a new one.
			result->m_context = entry.spare != EGL_NO_CONTEXT ? entry.spare : MakeContext(entry.display);
			result->m_entry = static_cast<int>(i);
			entry.spare = EGL_NO_CONTEXT;
		}
		else
		{
			EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
			if (!Initialise(display))
			{
				if (error) *error = "no EGL display with surfaceless contexts";
				return nullptr;
			}
			result->m_display = display;
			result->m_context = MakeContext(display);
		}
		if (result->m_context == EGL_NO_CONTEXT)
		{
			if (error) *error = "eglCreateContext (OpenGL 4.5 core) failed: 0x" + [] {
				char buffer[16];
				std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(eglGetError()));
				return std::string(buffer);
			}();
			result->m_context = nullptr;
			return nullptr;
		}
		return result;
	}

	EglHeadlessContext::~EglHeadlessContext()
	{
		// Also serves the failure returns of Create, which destroy the unfinished object while
		// s_mutex is held; going on to the lock below would hang.
		if (!m_context) return;
		if (eglGetCurrentContext() == m_context)
		{
			eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		}
		std::lock_guard lock(s_mutex);
		// Only an empty place takes the context back. Of two contexts on one device, the first to
		// go becomes the spare and the second is destroyed. Surfaceless ones have entry -1 and are
		// destroyed too.
		if (m_entry >= 0 && static_cast<size_t>(m_entry) < s_entries.size() && s_entries[static_cast<size_t>(m_entry)].spare == EGL_NO_CONTEXT)
		{
			s_entries[static_cast<size_t>(m_entry)].spare = m_context;
			return;
		}
		eglDestroyContext(m_display, m_context);
	}

	bool EglHeadlessContext::makeCurrent()
	{
		return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
	}

	void EglHeadlessContext::release()
	{
		eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	}
}
