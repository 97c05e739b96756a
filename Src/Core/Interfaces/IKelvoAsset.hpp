// The asset registry's interface: every registered asset's per-frame step. Application thread.
#pragma once

namespace kvo
{
	class IKelvoAsset
	{
	public:
		virtual ~IKelvoAsset() = default;
		// Per frame: every registered asset's step.
		virtual void update() = 0;
	};
}
