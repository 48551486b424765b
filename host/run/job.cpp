#include "job.h"

#include <windows.h>

#include "sandbox.h"

namespace gaugehost {

bool EnterJob() {
    // Never closed: the job lives as long as this process, and ends its processes with it.
    static HANDLE job = nullptr;
    if (job) return true;
    job = CreateJobObjectA(nullptr, nullptr);
    if (!job) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = SIZE_T(SandboxMemoryBytes);
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, GetCurrentProcess())) {
        CloseHandle(job);
        job = nullptr;
        return false;
    }
    return true;
}

}  // namespace gaugehost
