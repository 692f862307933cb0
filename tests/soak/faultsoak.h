#pragma once

// Runs the fault soak for total refresh steps; residentMb measures memory.
int runFaultSoak(int total, double (*residentMb)());
