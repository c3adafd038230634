// The trap settings of the fixed map as a grid: one row per published object of the network.
#pragma once
