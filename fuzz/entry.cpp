// The libFuzzer entry of one target, chosen by name when it is built (CFX_FUZZ_TARGET).
#include "targets.h"

#include <algorithm>

namespace {

constexpr auto kTarget =
    std::ranges::find(cfx::fuzz::kTargets, std::string_view(CFX_FUZZ_TARGET), &cfx::fuzz::Target::name);
static_assert(kTarget != std::ranges::end(cfx::fuzz::kTargets), "CFX_FUZZ_TARGET names no fuzz target");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kTarget->run(cfx::fuzz::Input(data, size));
    return 0;
}
