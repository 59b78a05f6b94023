// Whether a request's Host header names this device: its host name or its name on the network
// (deviceName, published by mDNS; each alone or under .local) or one of its addresses as its
// interfaces have them now, with the port the studio listens on.
#pragma once

#include <string>

namespace vamora_studio {

bool NamesThisDevice(const std::string& host, int port, const std::string& deviceName = "");

}  // namespace vamora_studio
