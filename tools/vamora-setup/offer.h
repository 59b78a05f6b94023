// One pairing offer of the setup screen: a secret for the QR code's address and a short code to
// type, of which only hashes and the end time reach the disk (offer.json in the pairing folder),
// for the studio to accept once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vamora_setup {

// The short code's alphabet: no 0/O, 1/I/L, nothing a person reading the screen could confuse.
inline constexpr char kCodeAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr int kCodeLength = 8;
inline constexpr std::int64_t kOfferSeconds = 15 * 60;

struct Offer {
    std::string secret;    // 32 random bytes, base64url without padding
    std::string code;      // kCodeLength characters of kCodeAlphabet, no dash
    std::int64_t expires;  // Unix seconds
};

// A fresh offer, valid for kOfferSeconds from now. Empty secret and code when libsodium cannot
// start.
Offer MakeOffer(std::int64_t now);
// The code as shown and typed: XXXX-XXXX.
std::string ShownCode(const std::string& code);
// https://NAME.local:8443/pair#SECRET
std::string PairAddress(const std::string& name, const std::string& secret);
// What the studio reads: the SHA-256 (lower-case hex) of the secret and of the code, and the end.
std::string OfferJson(const Offer& offer);
std::string Sha256Hex(const std::string& text);

// Writes offer.json into the folder in one step (a file beside it renamed over it, mode 0660,
// so the studio's user in the group may rename it when a phone uses it). False with the reason.
bool WriteOffer(const std::filesystem::path& folder, const Offer& offer, std::string* why);

}  // namespace vamora_setup
