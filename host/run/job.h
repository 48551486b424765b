// What Windows itself offers to shut a module in: a job object around the command's
// processes. Every process the module starts belongs to it, and the job ends them all when
// the command ends (its last handle closes with the process); each process in it may commit
// at most SandboxMemoryBytes. It keeps no file, network or registry away from the module:
// on Windows that is the sandbox's part only under Wine (run/sandbox.h).
#pragma once

namespace gaugehost {

// Puts this process, and so everything it starts, in a job of its own that ends them all
// when this process ends. False when the system refuses (the job stays unused).
bool EnterJob();

}  // namespace gaugehost
