// The UDP exchange with the converter: datagrams out to its port 10000, and a listener thread that keeps the
// last datagram from the converter as the current answer.
#pragma once

#include "common/result.h"
#include "scan/scan_clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cfx {

// What the scan worker needs of the converter's link: send a datagram, learn that an answer came and read it.
class ScanTransport {
public:
    virtual ~ScanTransport() = default;

    // Gets ready to talk to the converter; a failure leaves the transport closed, and every exchange then times
    // out.
    virtual Status open(const std::string& converterAddress, std::uint16_t converterPort) = 0;
    virtual void close() = 0;

    // Clears the answer flag, then sends; a send error is not reported: the exchange ends by its time-out.
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    virtual void send(std::string_view text) = 0;

    // Answer_Arrived: set once an answer was stored after the last send.
    virtual bool answerArrived() const = 0;
    // The last answer stored; read it after answerArrived() was seen.
    virtual std::vector<std::uint8_t> answer() const = 0;

    // When the last answer arrived on the scan's clock, where the transport can tell; the capture then times
    // the answer to the datagram rather than to the worker's next look.
    virtual void stampAnswersWith(const ScanTime& /*clock*/) {}
    virtual std::optional<std::uint32_t> answerTick() const { return std::nullopt; }
};

class UdpTransport : public ScanTransport {
public:
    UdpTransport() = default;
    ~UdpTransport() override { close(); }
    UdpTransport(const UdpTransport&) = delete;
    UdpTransport& operator=(const UdpTransport&) = delete;

    // Binds a socket to a port the system chooses and starts listening; datagrams from any address other than
    // the converter's are ignored.
    Status open(const std::string& converterAddress, std::uint16_t converterPort) override;
    void close() override;
    bool isOpen() const { return m_socket >= 0; }
    // The port the system chose, in host order; 0 while closed.
    std::uint16_t localPort() const;

    void send(std::span<const std::uint8_t> bytes) override;
    void send(std::string_view text) override;

    bool answerArrived() const override { return m_answerArrived.load(std::memory_order_acquire); }
    std::vector<std::uint8_t> answer() const override;

    // Set before open(); the clock must outlive the listener.
    void stampAnswersWith(const ScanTime& clock) override { m_clock = &clock; }
    std::optional<std::uint32_t> answerTick() const override;

    // Datagrams longer than the answer buffer were discarded; the count is kept for diagnostics.
    std::size_t discardedDatagrams() const { return m_discarded.load(); }

private:
    void listen();

    int m_socket = -1;
    std::uint32_t m_converter = 0; // IPv4, network order
    std::uint16_t m_port = 0;      // network order
    std::thread m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_answerArrived{false};
    // A lock, not atomic<shared_ptr>: the thread sanitizer cannot follow libstdc++'s spin lock inside that.
    mutable std::mutex m_answerLock;
    std::vector<std::uint8_t> m_answer;
    std::optional<std::uint32_t> m_answerTick;
    const ScanTime* m_clock = nullptr;
    std::atomic<std::size_t> m_discarded{0};
};

} // namespace cfx
