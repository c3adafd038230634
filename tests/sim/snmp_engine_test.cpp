// The agent's kept engine: which engine file a start resumes, and when it begins a new engine instead.
#include "sim/agent/snmp_engine.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cfx;
using cfx::test::TempDir;

TEST(SnmpEngine, AnEngineAtItsLastBootsGetsANewId)
{
    // 2147483645 is the highest stored count here that still resumes. 2147483646, one below the
    // last count the log names, already brings a new engine.
    const struct {
        long boots;
        bool resumed;
    } cases[] = {{1, true}, {2147483645, true}, {2147483646, false}, {2147483647, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boots);
        TempDir dir;
        const sim::EngineRecord record{{0x80, 0x00, 0x96, 0xBF, 0x05, 0x01, 0x02}, c.boots};
        test::writeBytes(dir / "snmp-engine", sim::engineRecordText(record));
        std::optional<sim::EngineRecord> kept;
        {
            // The log lives only in this block, so it is destroyed before its file is read below,
            // while the kept record outlives it.
            sim::SimLog log(dir / "sim.log");
            kept = sim::keptEngine(dir / "snmp-engine", log);
        }
        EXPECT_EQ(kept.has_value(), c.resumed);
        if (kept) {
            EXPECT_EQ(*kept, record);
        }
        const std::string logged = test::readBytes(dir / "sim.log");
        // The message must appear exactly when nothing was kept, so a resumed engine that logs it
        // fails too.
        EXPECT_EQ(logged.find("has come to the last boot count 2147483647: a new engine ID is made, boots 1") !=
                      std::string::npos,
                  !c.resumed)
            << logged;
    }
}
