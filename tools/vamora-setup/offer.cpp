/*
 * Makes a pairing offer, a random secret for the QR address and a short typed code, and gives the
 * studio only their SHA-256 hashes and the end time through offer.json. WriteOffer writes to a
 * temporary name and renames it into place, so a reader sees either the old file or the whole new
 * one.
 */
#include "tools/vamora-setup/offer.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vamora_setup {

namespace fs = std::filesystem;

// The end time is set before libsodium starts, so a failed start still gives a dated offer, but
// with empty secret and code, which WriteOffer refuses.
Offer MakeOffer(std::int64_t now) {
    Offer offer{{}, {}, now + kOfferSeconds};
    if (sodium_init() < 0) return offer;
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char encoded[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(encoded, sizeof encoded, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The raw bytes are wiped once encoded, so only the text form of the secret is kept.
    sodium_memzero(bytes, sizeof bytes);
    offer.secret = encoded;
    // sizeof counts the trailing NUL, so this is the alphabet's own length; randombytes_uniform
    // picks each letter evenly from it.
    const std::uint32_t letters = sizeof kCodeAlphabet - 1;
    for (int i = 0; i < kCodeLength; ++i) offer.code += kCodeAlphabet[randombytes_uniform(letters)];
    return offer;
}

std::string ShownCode(const std::string& code) {
    // Any other length, such as the empty code of a failed start, is shown as it is; "ABCD2345"
    // becomes "ABCD-2345".
    if (code.size() != kCodeLength) return code;
    return code.substr(0, kCodeLength / 2) + "-" + code.substr(kCodeLength / 2);
}

std::string PairAddress(const std::string& name, const std::string& secret) {
    return "https://" + name + ".local:8443/pair#" + secret;
}

std::string Sha256Hex(const std::string& text) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // 32 hash bytes give 64 hex digits, plus one byte for the terminating NUL.
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

std::string OfferJson(const Offer& offer) {
    return "{\"secret_sha256\": \"" + Sha256Hex(offer.secret) + "\", \"code_sha256\": \"" + Sha256Hex(offer.code) +
           "\", \"expires\": " + std::to_string(offer.expires) + "}\n";
}

bool WriteOffer(const fs::path& folder, const Offer& offer, std::string* why) {
    if (offer.secret.empty()) {
        *why = "no random secret could be made (libsodium does not start)";
        return false;
    }
    const std::string text = OfferJson(offer);
    const fs::path temporary = folder / ".offer.json.new";
    const fs::path target = folder / "offer.json";
    // O_NOFOLLOW refuses a symbolic link at the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) {
        *why = "cannot write " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    // The mode as asked, whatever the umask: the studio's user renames it through the group.
    bool ok = ::fchmod(fd, 0660) == 0;
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fsync runs even after a failed write, and the data reaches the disk before the rename makes
    // it offer.json.
    ok = ::fsync(fd) == 0 && ok;
    // errno from the write or fsync is kept, because close may overwrite it.
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    // When every step succeeded, only the rename can have failed, so the message uses its errno;
    // otherwise it uses the saved one.
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    *why = "cannot write " + target.string() + ": " + std::strerror(ok ? errno : saved);
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace vamora_setup
