// The M-Bus link layer through the converter: the frames the scanner builds, how answers are judged,
// and the time-outs (EN 13757-2, FT1.2).
#pragma once
