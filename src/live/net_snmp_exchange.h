// The live reader's sessions on net-snmp's single-session API: the library's boundary, nothing of the policy.
#pragma once

#include "live/snmp_exchange.h"

namespace cfx::live {

class NetSnmpOpener : public ExchangeOpener {
public:
    Result<std::string> resolve(const std::string& host) override;
    std::unique_ptr<SnmpExchange> open(const std::string& address, std::uint16_t port, const SessionKey& key,
                                       const LivePlan& plan, std::string& failure) override;
};

} // namespace cfx::live
