/*
 * Decides whether a Host header names this device. The header is split into a name and a port, and
 * the port must be the studio's, with 443 assumed when none is written. The name is then accepted
 * as the device's network name or the machine's host name, each bare or under .local, without
 * regard to case. Failing that, it is accepted as an address some interface holds at that moment.
 */
#include "tools/vamora-studio/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

namespace vamora_studio {

namespace {

bool IsAddressOfThisDevice(const std::string& name) {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return false;
    bool found = false;
    // Stops at the first match; entries without an address are skipped.
    for (const ifaddrs* i = all; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = "";
        if (i->ifa_addr->sa_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        else if (i->ifa_addr->sa_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
        // Compared without regard to case, so hex digits in an IPv6 address match in either case.
        found = *text && ::strcasecmp(text, name.c_str()) == 0;
    }
    ::freeifaddrs(all);
    return found;
}

}  // namespace

bool NamesThisDevice(const std::string& host, int port, const std::string& deviceName) {
    std::string name = host, portText;
    if (!name.empty() && name.front() == '[') {
        const auto end = name.find(']');
        if (end == std::string::npos) return false;
        // Example: "[fe80::1]:8443" gives portText "8443" and name "fe80::1"; "[fe80::1]" gives no
        // port; anything else after the bracket is refused.
        portText = end + 1 < name.size() && name[end + 1] == ':' ? name.substr(end + 2) : "";
        if (end + 1 < name.size() && name[end + 1] != ':') return false;
        name = name.substr(1, end - 1);
    } else if (const auto colon = name.rfind(':'); colon != std::string::npos) {
        portText = name.substr(colon + 1);
        name = name.substr(0, colon);
    }
    // A browser leaves out the port HTTPS has by default.
    if (portText.empty() ? port != 443 : portText != std::to_string(port)) return false;
    // A header holding only a port is refused.
    if (name.empty()) return false;
    if (!deviceName.empty() && (::strcasecmp(name.c_str(), deviceName.c_str()) == 0 ||
                                ::strcasecmp(name.c_str(), (deviceName + ".local").c_str()) == 0))
        return true;
    char self[256] = "";
    // One byte is held back so the buffer stays NUL-terminated even if the name was cut.
    if (::gethostname(self, sizeof self - 1) == 0 && *self) {
        const std::string own = self;
        if (::strcasecmp(name.c_str(), own.c_str()) == 0 || ::strcasecmp(name.c_str(), (own + ".local").c_str()) == 0)
            return true;
    }
    return IsAddressOfThisDevice(name);
}

}  // namespace vamora_studio
