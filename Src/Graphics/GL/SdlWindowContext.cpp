// GL context of an SDL2 window.
#include "SdlWindowContext.hpp"
#include <SDL.h>

namespace kvo::gpu
{
	// Creates and drives the GL context of an existing SDL window. The object keeps the window's
	// id, not its pointer, and looks it up again in each call that needs it, so a destroyed window
	// shows up as null. SDL leaves a new context current on the creating thread, so release must
	// run there before makeCurrent on another thread.
	std::unique_ptr<SdlWindowContext> SdlWindowContext::Create(const uint32_t windowId, std::string* error)
	{
		SDL_Window* window = SDL_GetWindowFromID(windowId);
		if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
		{
			if (error) *error = "no GL window";
			return nullptr;
		}
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		SDL_GLContext context = SDL_GL_CreateContext(window);
		if (!context)
		{
			if (error) *error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
			return nullptr;
		}
		std::unique_ptr<SdlWindowContext> result(new SdlWindowContext);
		result->m_windowId = windowId;
		result->m_context = context;
		return result;
	}

	SdlWindowContext::~SdlWindowContext()
	{
		if (m_context)
		{
			// The current context is tracked per thread, so this unbinds it only from the thread
			// running the destructor.
			if (SDL_GL_GetCurrentContext() == m_context) SDL_GL_MakeCurrent(nullptr, nullptr);
			SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
		}
	}

	bool SdlWindowContext::makeCurrent()
	{
		SDL_Window* window = SDL_GetWindowFromID(m_windowId);
		return window && SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(m_context)) == 0;
	}

	void SdlWindowContext::release()
	{
		SDL_GL_MakeCurrent(SDL_GetWindowFromID(m_windowId), nullptr);
	}

	bool SdlWindowContext::swap()
	{
		SDL_Window* window = SDL_GetWindowFromID(m_windowId);
		if (!window) return false;
		// SDL reports no result for the swap, so true means only that the window still exists.
		SDL_GL_SwapWindow(window);
		return true;
	}

	GpuSize SdlWindowContext::drawableSize() const
	{
		GpuSize size;
		// Pixels, which can exceed the window's size on high-density displays; 0 by 0 once the
		// window is gone.
		if (SDL_Window* window = SDL_GetWindowFromID(m_windowId)) SDL_GL_GetDrawableSize(window, &size.width, &size.height);
		return size;
	}

	bool SdlWindowContext::setSwapInterval(const int interval)
	{
		// Acts on the calling thread's current context, so makeCurrent must come first.
		return SDL_GL_SetSwapInterval(interval) == 0;
	}

	bool SdlWindowContext::occluded() const
	{
		SDL_Window* window = SDL_GetWindowFromID(m_windowId);
		return !window || (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
	}
}
