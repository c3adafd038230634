// An agent that takes only small requests, in a child process of its own: built on net-snmp's library, it answers a
// GET of more than a given number of objects with tooBig and any other with INTEGER 7 for each, as an agent with a
// small message buffer does.
#pragma once

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/library/snmp_transport.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace cfx::test {

class SmallAgent {
public:
    SmallAgent(const std::string& address, std::uint16_t port, int largestRequest)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            serve(address, port, largestRequest, ready[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        char started = 0;
        if (::read(ready[0], &started, 1) != 1)
            m_pid = -1;
        ::close(ready[0]);
    }
    ~SmallAgent()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SmallAgent(const SmallAgent&) = delete;
    SmallAgent& operator=(const SmallAgent&) = delete;

    bool running() const { return m_pid > 0; }

private:
    struct Limits {
        void* session = nullptr;
        int largestRequest = 0;
    };

    static int answer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic)
    {
        const auto* limits = static_cast<const Limits*>(magic);
        if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || pdu->command != SNMP_MSG_GET)
            return 1;
        netsnmp_pdu* reply = snmp_clone_pdu(pdu);
        reply->command = SNMP_MSG_RESPONSE;
        int count = 0;
        for (netsnmp_variable_list* variable = reply->variables; variable; variable = variable->next_variable)
            ++count;
        if (count > limits->largestRequest) {
            reply->errstat = SNMP_ERR_TOOBIG;
            reply->errindex = 0;
        } else {
            for (netsnmp_variable_list* variable = reply->variables; variable; variable = variable->next_variable)
                snmp_set_var_typed_integer(variable, ASN_INTEGER, 7);
        }
        if (snmp_sess_send(limits->session, reply) == 0)
            snmp_free_pdu(reply);
        return 1;
    }

    [[noreturn]] static void serve(const std::string& address, std::uint16_t port, int largestRequest, int ready)
    {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        init_snmp("cfx-small-agent");
        const std::string transportAddress = "udp:" + address + ':' + std::to_string(port);
        netsnmp_transport* transport = netsnmp_transport_open_server("snmp", transportAddress.c_str());
        if (transport == nullptr)
            ::_exit(1);
        static Limits limits;
        limits.largestRequest = largestRequest;
        netsnmp_session settings;
        snmp_sess_init(&settings);
        settings.callback = &answer;
        settings.callback_magic = &limits;
        settings.isAuthoritative = SNMP_SESS_UNKNOWNAUTH;
        limits.session = snmp_sess_add(&settings, transport, nullptr, nullptr);
        const char started = 1;
        if (limits.session == nullptr || ::write(ready, &started, 1) != 1)
            ::_exit(1);
        for (;;) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(transport->sock, &readable);
            if (::select(transport->sock + 1, &readable, nullptr, nullptr, nullptr) > 0)
                snmp_sess_read(limits.session, &readable);
        }
    }

    pid_t m_pid = -1;
};

} // namespace cfx::test
