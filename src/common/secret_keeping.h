// What a program that holds SNMPv3 pass phrases does so that they never reach a core image.
#pragma once

namespace cfx {

// Turns core dumps off for this process and the children it starts: no core file, and no other user's
// debugger reads its memory. Called first thing by every program that holds a pass phrase.
void keepSecretsOutOfCoreDumps();

} // namespace cfx
