// A converter on a loopback address that speaks the analyzer-mode commands properly and answers everything sent
// onto the line as the test says, noting when each request arrived.
#pragma once

#include "scan/link_layer.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <span>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cfx::test {

// Receives datagrams on a UDP socket in a thread of its own and answers the sender. Commands that
// switch analyzer mode or set parameters get their fixed replies and are not recorded. Everything
// else is stored with its arrival time and passed to the test's Line function, whose replies go
// back in order. The request list is shared between the threads under a mutex. A test should check
// bound() first, because a failed bind is only noted there.
class FakeConverter {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Replies sent for one line request (none is silence), given the request and who sent it.
    using Line = std::function<std::vector<Bytes>(std::span<const std::uint8_t> request, const sockaddr_in& from)>;

    struct Request {
        std::chrono::steady_clock::time_point at;
        Bytes bytes;
    };

    FakeConverter(const char* address, Line line) : m_line(std::move(line))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(link::kConverterPort);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        // Started last, once the socket is bound, since the thread uses it at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeConverter()
    {
        // The order matters: the thread must have ended before the socket is closed, or it could
        // poll a descriptor already reused elsewhere. Stopping can take one poll timeout.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    FakeConverter(const FakeConverter&) = delete;
    FakeConverter& operator=(const FakeConverter&) = delete;

    bool bound() const { return m_bound; }

    // The line requests so far, in order of arrival.
    std::vector<Request> requests()
    {
        // Returns a copy, since the thread may append while the test reads.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    static Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

private:
    void send(const sockaddr_in& to, const Bytes& bytes) const
    {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    void serve()
    {
        std::vector<std::uint8_t> buffer(4096);
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            // The 20 ms limit lets the loop notice m_stop when nothing arrives.
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0)
                continue;
            // A view into the buffer, valid until the next receive, so the record below copies the
            // bytes.
            const std::span<const std::uint8_t> request(buffer.data(), static_cast<std::size_t>(n));
            if (link::replyEquals(request, link::kEnableAnalyzer)) {
                send(from, text(link::kAnalyzerEnabled));
            } else if (link::replyEquals(request, link::kDisableAnalyzer)) {
                send(from, text(link::kAnalyzerDisabled));
            } else if (request.size() == 17 && request[0] == 'K') {
                send(from, text(link::kParametersDone));
            } else {
                {
                    // Held only while recording, so the Line function may itself call requests()
                    // without a deadlock.
                    std::lock_guard lock(m_mutex);
                    m_requests.push_back({std::chrono::steady_clock::now(), Bytes(request.begin(), request.end())});
                }
                for (const Bytes& reply : m_line(request, from))
                    send(from, reply);
            }
        }
    }

    Line m_line;
    int m_fd = -1;
    bool m_bound = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace cfx::test
