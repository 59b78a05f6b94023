/*
 * Registers the platform's COM classes, at present only the imaging factory.
 */
#include "platform/com/classes.h"

#include "platform/imaging/imaging.h"

namespace platform::com {

void RegisterPlatformClasses() { imaging::RegisterImagingFactory(); }

}  // namespace platform::com
