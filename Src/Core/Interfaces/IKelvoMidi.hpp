// The MIDI service's interface. Not used by the tool; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoMidi { public: virtual ~IKelvoMidi() = default; };
}
