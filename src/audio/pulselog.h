// pulselog.h: keeps libpulse from printing on the game's standard error.
#pragma once

namespace audio {

// libpulse prints its errors on stderr (a home it cannot write a cookie in, a line of
// client.conf it cannot read), whatever level is set, and no public call or client.conf
// option turns that off. Call before the first libpulse call that may complain.
void silencePulseLog();

} // namespace audio
