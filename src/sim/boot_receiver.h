// The simulated converter's side of the loading protocol: the file the update tool loads, collected chunk by chunk
// and handed over whole when its end arrives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfx::sim {

class BootReceiver {
public:
    // Keeps one complete file under its plain name; false when it could not be kept.
    using Store = std::function<bool(const std::string& name, std::string_view bytes)>;

    // Far above the largest image the converter takes.
    static constexpr std::uint32_t kMaxFileSize = 16u << 20;

    explicit BootReceiver(Store store) : m_store(std::move(store)) {}

    // The acknowledgement of one datagram: accepted, or refused when the datagram is malformed, names anything but
    // a plain file name, or does not fit its file.
    std::vector<std::uint8_t> handle(std::span<const std::uint8_t> datagram);

private:
    Store m_store;
    // One file at a time, as the tool loads them, so memory stays bounded whatever arrives.
    std::string m_name;
    std::vector<std::uint8_t> m_bytes;
};

// Stores each file in the folder, readable by its owner only: a bank1.bin holds the SNMPv3 pass phrases.
BootReceiver::Store storeInFolder(std::filesystem::path folder);

} // namespace cfx::sim
