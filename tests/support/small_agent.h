// An agent that misbehaves on purpose, in a child process of its own, built on net-snmp's library: it answers a GET
// of more than a given number of objects with tooBig (as an agent with a small message buffer does) or not at all
// (as net-snmp's agent with a small sendMessageMaxSize does), and any other with INTEGER 7 for each; it may answer
// late, or from another address than the one asked; over SNMPv3 it may move its engine's boot count on before every
// message, so that every request is out of its time window.
#pragma once

// net-snmp's headers need its configuration first, then its library.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/library/snmp_transport.h>
#include <net-snmp/library/snmpusm.h>
#include <net-snmp/library/snmpv3.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cfx::test {

struct Misbehaviour {
    int tooBigAbove = 1000;             // objects in a request
    int dropAbove = 1000;               // objects in a request
    std::chrono::milliseconds delay{0}; // before every answer
    std::string answerFrom;             // another address of this computer to answer from
    bool outOfTimeWindow = false;       // SNMPv3: every message after the discovery is out of the time window
    std::string v3User;                 // SNMPv3: "user SHA auth-phrase AES priv-phrase", as createUser takes it
};

class SmallAgent {
public:
    SmallAgent(const std::string& address, std::uint16_t port, int largestRequest)
        : SmallAgent(address, port, Misbehaviour{largestRequest, 1000, {}, {}, false, {}})
    {
    }

    SmallAgent(const std::string& address, std::uint16_t port, const Misbehaviour& misbehaviour)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            serve(address, port, misbehaviour, ready[1]);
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
    struct Late {
        std::chrono::steady_clock::time_point due;
        netsnmp_pdu* reply = nullptr;
    };

    struct State {
        void* session = nullptr;
        void* other = nullptr; // the session answers go out through, when from another address
        Misbehaviour misbehaviour;
        std::vector<Late> late; // answers waiting for their time, each on its own: one slow answer holds no other
    };

    static void send(State& state, netsnmp_pdu* reply)
    {
        if (state.other != nullptr && reply->transport_data != nullptr) {
            // Out through the other address's socket as it is bound, not with the asked address as the source.
            auto* pair = static_cast<netsnmp_indexed_addr_pair*>(reply->transport_data);
            std::memset(&pair->local_addr, 0, sizeof pair->local_addr);
            pair->if_index = 0;
        }
        if (snmp_sess_send(state.other != nullptr ? state.other : state.session, reply) == 0)
            snmp_free_pdu(reply);
    }

    static int answer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic)
    {
        auto* state = static_cast<State*>(magic);
        const Misbehaviour& m = state->misbehaviour;
        if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || pdu->command != SNMP_MSG_GET)
            return 1;
        int count = 0;
        for (netsnmp_variable_list* variable = pdu->variables; variable; variable = variable->next_variable)
            ++count;
        if (count > m.dropAbove)
            return 1;
        netsnmp_pdu* reply = snmp_clone_pdu(pdu);
        reply->command = SNMP_MSG_RESPONSE;
        if (count > m.tooBigAbove) {
            reply->errstat = SNMP_ERR_TOOBIG;
            reply->errindex = 0;
        } else {
            for (netsnmp_variable_list* variable = reply->variables; variable; variable = variable->next_variable)
                snmp_set_var_typed_integer(variable, ASN_INTEGER, 7);
        }
        if (m.delay.count() > 0)
            state->late.push_back({std::chrono::steady_clock::now() + m.delay, reply});
        else
            send(*state, reply);
        return 1;
    }

    static void* openServer(const std::string& address, std::uint16_t port, State& state)
    {
        const std::string transportAddress = "udp:" + address + ':' + std::to_string(port);
        netsnmp_transport* transport = netsnmp_transport_open_server("snmp", transportAddress.c_str());
        if (transport == nullptr)
            return nullptr;
        netsnmp_session settings;
        snmp_sess_init(&settings);
        settings.callback = &answer;
        settings.callback_magic = &state;
        settings.isAuthoritative = SNMP_SESS_AUTHORITATIVE;
        return snmp_sess_add(&settings, transport, nullptr, nullptr);
    }

    [[noreturn]] static void serve(const std::string& address, std::uint16_t port, const Misbehaviour& misbehaviour,
                                   int ready)
    {
        // The library as the test process left it is not this agent's: started afresh, with an engine of its own.
        snmp_shutdown("cfx-small-agent");
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        static char noMibs[] = "mibs :";
        netsnmp_config_remember(noMibs);
        // An engine ID of its own, as distinct agents have: a manager keeps engine times by engine ID.
        static std::string engine;
        engine = "engineID cfx-" + address;
        netsnmp_config_remember(engine.data());
        init_snmp("cfx-small-agent");
        static State state;
        state.misbehaviour = misbehaviour;
        if (!misbehaviour.v3User.empty()) {
            std::string line = misbehaviour.v3User;
            usm_parse_create_usmUser("createUser", line.data());
        }
        state.session = openServer(address, port, state);
        if (!misbehaviour.answerFrom.empty())
            state.other = openServer(misbehaviour.answerFrom, port, state);
        const char started = 1;
        if (state.session == nullptr || (!misbehaviour.answerFrom.empty() && state.other == nullptr) ||
            ::write(ready, &started, 1) != 1)
            ::_exit(1);
        const int socket = snmp_sess_transport(state.session)->sock;
        for (int boots = 1;; ++boots) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket, &readable);
            timeval wait{0, 10000};
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(state.late, [&](const Late& late) {
                if (late.due > now)
                    return false;
                send(state, late.reply);
                return true;
            });
            if (::select(socket + 1, &readable, nullptr, nullptr, state.late.empty() ? nullptr : &wait) <= 0)
                continue;
            // A boot count that never stays: whatever the manager learned is out of the window by the next message.
            if (misbehaviour.outOfTimeWindow) {
                std::string count = std::to_string(boots);
                engineBoots_conf("engineBoots", count.data());
            }
            snmp_sess_read(state.session, &readable);
        }
    }

    pid_t m_pid = -1;
};

} // namespace cfx::test
