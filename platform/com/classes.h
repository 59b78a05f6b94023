// Every COM class the platform's services provide, registered by one call. A static library's
// self-registration would be dropped by the linker, so the program's entry, the tools and the
// tests call this instead; calling it again is harmless. A service with a class of its own adds
// it to RegisterPlatformClasses and links its library here.
#pragma once

namespace platform::com {
// The imaging factory (platform/imaging).
void RegisterPlatformClasses();
}  // namespace platform::com
