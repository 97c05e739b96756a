// The internet service's interface: web pages handed to the browser. Application thread.
#pragma once

#include "Base/String.hpp"

namespace kvo
{
	class IKelvoInternet
	{
	public:
		virtual ~IKelvoInternet() = default;
		// Opens an http:// or https:// address in the browser, at most once per second; true when handed over.
		virtual bool openWebPage(const String& url) = 0;
	};
}
