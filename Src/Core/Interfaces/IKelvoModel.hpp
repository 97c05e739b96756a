// The model service's interface. Nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoModel { public: virtual ~IKelvoModel() = default; };
}
