#pragma once

// Runs the fault soak for total refresh steps; residentMb measures memory.
// With profiles > 0, that many watch profiles (of three kinds, on the
// simulator's inbox and order pages) are watched beside the stream.
int runFaultSoak(int total, double (*residentMb)(), int profiles = 0);
