// vamora-studio [FOLDER] [--listen HOST:PORT]: the caregivers' web page over a content folder.
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <httplib.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "tools/vamora-content/preview.h"
#include "tools/vamora-studio/redirect.h"
#include "tools/vamora-studio/studio.h"

namespace {

// Printed for --help and after every misuse.
const char* kUsage =
    "usage:\n"
    "  vamora-studio [FOLDER] [--listen HOST:PORT] [--screen WxH]\n"
    "                [--cert FILE] [--key FILE] [--password-file FILE]\n"
    "                [--state FOLDER] [--pairing FOLDER]\n"
    "  vamora-studio hash-password    (reads a password on stdin, prints its hash)\n"
    "On 127.0.0.1 (the default, port 8480) the first line printed is the address to open, in any\n"
    "browser on this machine, for as long as the studio runs. On any other address the studio\n"
    "serves HTTPS only, to phones paired from the device's setup screen (its offer in the pairing\n"
    "folder, default /var/lib/vamora/pairing; the phones in the state folder, default\n"
    "/var/lib/vamora-studio), and to the password whose hash is in the password file, if there is\n"
    "one (default /etc/vamora/studio/password; certificate /etc/vamora/studio/cert.pem, key\n"
    "/etc/vamora/studio/key.pem).\n";

// Exit status 2 marks a misused command line, apart from 1 for a failure to start.
int Misuse(const std::string& why) {
    std::cerr << "vamora-studio: " << why << "\n" << kUsage;
    return 2;
}

// Only these three spellings count as local; any other host gets the HTTPS setup.
bool Loopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

// A missing or unreadable file gives an empty line, which below means no password.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (!args.empty() && args[0] == "hash-password") {
        std::string password;
        // Typed at a terminal, the password is not shown on it.
        termios was{};
        // Echo is turned off only when stdin is a terminal whose settings can be read, so a piped
        // password is read the same way.
        const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &was) == 0;
        if (terminal) {
            termios quiet = was;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
            std::cerr << "Password: " << std::flush;
        }
        std::getline(std::cin, password);
        if (terminal) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &was);
            std::cerr << "\n";
        }
        // The length is counted in bytes of the line as read, without its newline.
        if (password.size() < 8) return Misuse("the password needs at least 8 characters");
        const std::string hash = vamora_studio::HashPassword(password);
        if (hash.empty()) return Misuse("the password cannot be hashed (out of memory?)");
        std::cout << hash << "\n";
        return 0;
    }

    vamora_studio::StudioOptions options;
    std::string listen = "127.0.0.1:8480", cert = "/etc/vamora/studio/cert.pem", key = "/etc/vamora/studio/key.pem",
                passwordFile = "/etc/vamora/studio/password", stateFolder = "/var/lib/vamora-studio",
                pairingFolder = "/var/lib/vamora/pairing";
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and skips past it; false when the option
        // is last.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--listen") {
            if (!value(listen)) return Misuse("--listen needs HOST:PORT");
        } else if (a == "--cert") {
            if (!value(cert)) return Misuse("--cert needs a file");
        } else if (a == "--key") {
            if (!value(key)) return Misuse("--key needs a file");
        } else if (a == "--password-file") {
            if (!value(passwordFile)) return Misuse("--password-file needs a file");
        } else if (a == "--state") {
            if (!value(stateFolder)) return Misuse("--state needs a folder");
        } else if (a == "--pairing") {
            if (!value(pairingFolder)) return Misuse("--pairing needs a folder");
        } else if (a == "--screen") {
            std::string size;
            // A missing value and one that does not parse give the same message.
            const auto parsed = value(size) ? vamora_content::ParseScreen(size) : std::nullopt;
            if (!parsed) return Misuse("--screen takes WxH, for example 480x640");
            options.screen = *parsed;
        } else if (!a.empty() && a[0] == '-') {
            return Misuse("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() > 1) return Misuse("one content folder at most");
    // Without a folder argument, UserData is appended to the program folder's text.
    options.folder = positional.empty() ? GetProgramFolder().ToUtf8() + "UserData" : positional[0];

    const auto colon = listen.rfind(':');
    std::string host = colon == std::string::npos ? "" : listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = -1;
    try {
        std::size_t used = 0;
        // stoi must use all of the rest: for "8443x", used is 4 of 5 characters and the port is
        // refused, as is any text stoi throws on.
        port = colon == std::string::npos ? -1 : std::stoi(listen.substr(colon + 1), &used);
        if (used != listen.size() - colon - 1) port = -1;
    } catch (const std::exception&) {
        port = -1;
    }
    // Port 0 passes this check.
    if (host.empty() || port < 0 || port > 65535) return Misuse("--listen takes HOST:PORT, for example 0.0.0.0:8443");

    const bool local = Loopback(host);
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<vamora_studio::TlsFront> front;
    if (local) {
        server = std::make_unique<httplib::Server>();
    } else {
        // A password is one way in beside the paired phones; without one the studio waits for a pairing.
        const std::string hash = FirstLine(passwordFile);
        // Only text with one of these two prefixes is taken as a hash; an empty or missing file
        // means no password, and any other text stops the start.
        if (hash.rfind("$argon2", 0) == 0 || hash.rfind("$7$", 0) == 0) {
            options.passwordHash = hash;
        } else if (!hash.empty()) {
            std::cerr << "vamora-studio: " << passwordFile << " holds no password hash; make one with: "
                      << "vamora-studio hash-password > " << passwordFile << "\n";
            return 1;
        }
        options.stateFolder = stateFolder;
        options.pairingFolder = pairingFolder;
        auto ssl = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!ssl->is_valid()) {
            std::cerr << "vamora-studio: on the network the studio serves HTTPS only, and the certificate " << cert
                      << " or its key " << key << " cannot be read\n";
            return 1;
        }
        if (!vamora_studio::OfferStrongTlsOnly(*ssl)) {
            std::cerr << "vamora-studio: the TLS suites cannot be set\n";
            return 1;
        }
        // Cookies are marked secure only when the studio serves HTTPS.
        options.secureCookie = true;
        // front is what listens and stops on the network; the SSL server is kept in the common
        // pointer for Bind and Register.
        front = std::make_unique<vamora_studio::TlsFront>(*ssl);
        server = std::move(ssl);
    }
    // Ctrl-C and a stop request end the server; the worker finishes what it does first.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Blocked before any thread starts, so every later thread inherits the mask and the signals
    // wait for sigwait in the stopper alone.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // Bind's result replaces the port asked for; zero or less means nothing listens.
    port = vamora_studio::Bind(*server, host, port);
    if (port <= 0) {
        std::cerr << "vamora-studio: cannot listen on " << listen << "\n";
        return 1;
    }
    // An IPv6 host is bracketed again for the address shown: ::1 with 8480 gives [::1]:8480.
    const std::string shown = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    if (local)
        options.host = shown;
    else
        options.devicePort = port;
    vamora_studio::Studio studio(options);
    std::string why;
    // A studio that is not ready is reported but still registered and served.
    if (!studio.Ready(why)) std::cerr << "vamora-studio: " << why << "\n";
    studio.Register(*server);
    // Locally the printed line carries the studio's token; it is the address the usage text says
    // to open.
    if (local)
        std::cout << "http://" << shown << "/?token=" << studio.Token() << std::endl;
    else
        std::cout << "https://" << shown << "/" << std::endl;

    // Waits for SIGINT or SIGTERM, then stops whichever object is listening, so the listening call
    // below returns.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        if (front)
            front->Stop();
        else
            server->stop();
    });
    if (front)
        front->Listen();
    else
        server->listen_after_bind();
    // Listening can end without a signal; SIGTERM sent to the stopper wakes its sigwait, so the
    // join does not hang.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
